#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that makes a fast local server look like one far away.

    delayproxy.py TARGET_PORT RTT_MS [--port-file FILE]

Listens on a free port of 127.0.0.1 (printed as "listening on PORT" and written to
FILE) and forwards every connection to 127.0.0.1:TARGET_PORT. Every byte is held
for half the round trip in each direction, in order, so a request and its answer
pay the whole round trip while a long answer still streams at full speed; a new
connection's first bytes also wait one round trip more, as a TCP handshake would.
With RTT_MS 0 the bytes go straight through (the same path, for a fair baseline).
"""

import asyncio
import collections
import sys

HIGH_WATER = 8 * 1024 * 1024  # bytes queued towards one side before reading pauses


class Direction:
    """Bytes from one side to the other, each sent `delay` seconds after it came."""

    def __init__(self, loop, delay, not_before=0.0):
        self.loop = loop
        self.delay = delay
        self.not_before = not_before  # the handshake's round trip
        self.queue = collections.deque()
        self.queued = 0
        self.timer = None
        self.target = None  # transport written to
        self.source = None  # transport read from
        self.closing = False
        self.paused = False

    def push(self, data):
        due = max(self.loop.time(), self.not_before) + self.delay
        if self.delay == 0 and self.target is not None and not self.queue:
            self.target.write(data)
        else:
            self.queue.append((due, data))
            self.queued += len(data)
            self.schedule()
        self.throttle()

    def close(self):
        self.closing = True
        if not self.queue:
            self.finish()
        else:
            self.schedule()

    def finish(self):
        # The other side has gone: once its last bytes are through, so does this one.
        if self.target is not None and not self.target.is_closing():
            self.target.close()

    def schedule(self):
        if self.timer is None and self.queue and self.target is not None:
            self.timer = self.loop.call_at(self.queue[0][0], self.flush)

    def flush(self):
        self.timer = None
        now = self.loop.time()
        while self.queue and self.queue[0][0] <= now:
            _, data = self.queue.popleft()
            self.queued -= len(data)
            self.target.write(data)
        if self.queue:
            self.schedule()
        elif self.closing:
            self.finish()
        self.throttle()

    def throttle(self):
        """Stops reading while too much waits to be sent towards a slow reader."""
        if self.source is None:
            return
        waiting = self.queued + (self.target.get_write_buffer_size() if self.target else 0)
        if not self.paused and waiting > HIGH_WATER:
            self.paused = True
            self.source.pause_reading()
        elif self.paused and waiting <= HIGH_WATER // 2:
            self.paused = False
            self.source.resume_reading()


class Side(asyncio.Protocol):
    """One end of a proxied connection: what it receives goes to `outgoing`."""

    def __init__(self, outgoing, incoming):
        self.outgoing = outgoing
        self.incoming = incoming

    def connection_made(self, transport):
        self.outgoing.source = transport
        self.incoming.target = transport
        transport.set_write_buffer_limits(high=HIGH_WATER // 2)
        if self.incoming.closing and not self.incoming.queue:
            self.incoming.finish()
        self.incoming.schedule()

    def data_received(self, data):
        self.outgoing.push(data)

    def eof_received(self):
        self.outgoing.close()

    def pause_writing(self):
        pass  # Direction.throttle looks at the write buffer itself

    def resume_writing(self):
        self.incoming.throttle()

    def connection_lost(self, exc):
        self.outgoing.source = None
        self.outgoing.close()


async def serve(target_port, rtt_ms, port_file):
    loop = asyncio.get_running_loop()
    one_way = rtt_ms / 2000.0

    class Client(asyncio.Protocol):
        def connection_made(self, transport):
            up = Direction(loop, one_way, not_before=loop.time() + rtt_ms / 1000.0)
            down = Direction(loop, one_way)
            client_side = Side(up, down)
            server_side = Side(down, up)
            client_side.connection_made(transport)
            self.side = client_side
            transport.pause_reading()

            async def connect():
                try:
                    await loop.create_connection(lambda: server_side, "127.0.0.1", target_port)
                except OSError:
                    transport.close()
                    return
                transport.resume_reading()

            loop.create_task(connect())

        def data_received(self, data):
            self.side.data_received(data)

        def eof_received(self):
            return self.side.eof_received()

        def pause_writing(self):
            self.side.pause_writing()

        def resume_writing(self):
            self.side.resume_writing()

        def connection_lost(self, exc):
            self.side.connection_lost(exc)

    server = await loop.create_server(Client, "127.0.0.1", 0, backlog=128)
    port = server.sockets[0].getsockname()[1]
    print(f"listening on {port}", flush=True)
    if port_file:
        with open(port_file, "w") as out:
            out.write(f"{port}\n")
    async with server:
        await server.serve_forever()


def main():
    args = sys.argv[1:]
    port_file = None
    if "--port-file" in args:
        i = args.index("--port-file")
        port_file = args[i + 1]
        del args[i : i + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    try:
        asyncio.run(serve(int(args[0]), float(args[1]), port_file))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
