#include "standinserver.h"

#include <httplib.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

namespace standin {

namespace {

constexpr size_t kChunk = 64 * 1024;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QString& q) {
    return q.toStdString();
}

std::string toJson(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}
std::string toJson(const QJsonArray& a) {
    return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

void removeKeys(QJsonValue& v, const std::vector<std::string>& keys);

void removeKeys(QJsonObject& o, const std::vector<std::string>& keys) {
    for (const auto& k : keys) o.remove(q(k));
    for (auto it = o.begin(); it != o.end(); ++it) {
        QJsonValue child = it.value();
        if (child.isObject() || child.isArray()) {
            removeKeys(child, keys);
            it.value() = child;
        }
    }
}

void removeKeys(QJsonValue& v, const std::vector<std::string>& keys) {
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        removeKeys(o, keys);
        v = o;
    } else if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (int i = 0; i < a.size(); ++i) {
            QJsonValue e = a.at(i);
            removeKeys(e, keys);
            a.replace(i, e);
        }
        v = a;
    }
}

std::string errorBody(const std::string& text) {
    QJsonObject o;
    o.insert("error", q(text));
    return toJson(o);
}

// The access-log line with the value of "user_password" replaced.
std::string maskPassword(QJsonObject entry, const std::string& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    if (!doc.isObject() || !doc.object().contains("user_password")) return toJson(entry);
    QJsonObject o = doc.object();
    o.insert("user_password", QStringLiteral("***"));
    entry.insert("body", QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    return toJson(entry);
}

std::string randomToken() {
    static std::mutex m;
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard<std::mutex> lock(m);
    static const char hex[] = "0123456789abcdef";
    std::string t;
    for (int i = 0; i < 40; ++i) t += hex[gen() % 16];
    return t;
}

// The connected socket of this process between the two local ports; -1 when there
// is none. httplib does not hand its sockets to a handler.
int socketBetween(int localPort, int remotePort) {
    const int most = std::min<long>(::sysconf(_SC_OPEN_MAX), 65536);
    for (int fd = 0; fd < most; ++fd) {
        sockaddr_in local{}, remote{};
        socklen_t localSize = sizeof(local), remoteSize = sizeof(remote);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 || local.sin_family != AF_INET)
            continue;
        if (ntohs(local.sin_port) != localPort) continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0) continue;
        if (ntohs(remote.sin_port) == remotePort) return fd;
    }
    return -1;
}

// Whether the client of the connection on `fd` has closed or reset it; a request
// waiting for its turn then gives it up.
bool peerGone(int fd) {
    if (fd < 0) return false;
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Ends the connection on `fd` with a reset: no linger, then the descriptor is
// swapped for an unconnected socket, which closes the connection at once while
// httplib's own shutdown and close later act on the stand-in.
void resetConnection(int fd) {
    if (fd < 0) return;
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    const int spare = ::socket(AF_INET, SOCK_STREAM, 0);
    if (spare < 0) {
        ::close(fd);
        return;
    }
    ::dup2(spare, fd);
    ::close(spare);
}

// A gzip member that inflates to `mebibytes` MiB of zero bytes: one deflated MiB that
// ends with a full flush (so it refers to nothing before it) repeated, then an empty
// final block. Made once per size: about 1 KB per MiB.
// The gzip member of `data` (one deflate stream with gzip's header and trailer).
std::string gzipOf(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    std::string out;
    char buffer[65536];
    int result = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof(buffer);
        result = deflate(&z, Z_FINISH);
        out.append(buffer, sizeof(buffer) - z.avail_out);
    } while (result == Z_OK || result == Z_BUF_ERROR);
    deflateEnd(&z);
    return out;
}

std::shared_ptr<const std::string> gzipOfZeros(long long mebibytes) {
    static std::mutex mutex;
    static std::map<long long, std::shared_ptr<const std::string>> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = made.find(mebibytes);
    if (found != made.end()) return found->second;
    const std::string zeros(size_t(1) << 20, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    auto run = [&z](const std::string& in, int flush) {
        std::string out;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        char buffer[65536];
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof(buffer);
            deflate(&z, flush);
            out.append(buffer, sizeof(buffer) - z.avail_out);
        } while (z.avail_out == 0);
        return out;
    };
    const std::string segment = run(zeros, Z_FULL_FLUSH);
    const std::string tail = run(std::string(), Z_FINISH);
    deflateEnd(&z);
    const uLong crcOfMiB = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
    uLong crc = crc32(0, nullptr, 0);
    auto out = std::make_shared<std::string>(std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
    out->reserve(size_t(10 + segment.size() * size_t(mebibytes) + tail.size() + 8));
    for (long long i = 0; i < mebibytes; ++i) {
        out->append(segment);
        crc = crc32_combine(crc, crcOfMiB, z_off_t(zeros.size()));
    }
    out->append(tail);
    const unsigned long long inflated = (unsigned long long)mebibytes << 20;
    for (unsigned long long v : {(unsigned long long)crc, inflated & 0xffffffffULL})
        for (int i = 0; i < 4; ++i) out->push_back(char((v >> (8 * i)) & 0xff));
    made[mebibytes] = out;
    return out;
}

// The validators of the file's second version (Fault::changeAfterRanges).
std::string secondEtag(const std::string& etag) {
    if (!etag.empty() && etag.back() == '"') return etag.substr(0, etag.size() - 1) + "-2\"";
    return etag + "-2";
}
std::string secondLastModified(const std::string& first) {
    const std::string later = "Sat, 01 Jan 2033 00:00:00 GMT";
    return first == later ? "Sun, 02 Jan 2033 00:00:00 GMT" : later;
}

// "bytes=a-b" (also "a-" and "-n"); false for anything else, including several ranges.
bool parseRange(const std::string& header, long long size, long long& first, long long& last, bool& satisfiable) {
    static const std::regex re(R"(^\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*$)");
    std::smatch m;
    if (!std::regex_match(header, m, re)) return false;
    const std::string a = m[1].str(), b = m[2].str();
    if (a.empty() && b.empty()) return false;
    satisfiable = true;
    if (a.empty()) {  // suffix range
        long long n = std::stoll(b);
        if (n == 0 || size == 0) {
            satisfiable = false;
            return true;
        }
        first = std::max(0LL, size - n);
        last = size - 1;
        return true;
    }
    first = std::stoll(a);
    last = b.empty() ? size - 1 : std::stoll(b);
    if (last < first) return false;
    if (first >= size) {
        satisfiable = false;
        return true;
    }
    if (last >= size) last = size - 1;
    return true;
}

}  // namespace

struct User {
    std::string name, password, firstName, lastName, preferredRegion;
    int id = 0;
};

struct Server::Impl {
    explicit Impl(const std::string& r) : root(r) {}

    std::string root;
    httplib::Server http;
    std::thread thread;
    std::atomic<int> boundPort{0};
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;  // guards everything below
    std::map<std::string, User> users;
    std::map<std::string, std::string> tokens;  // token -> user name
    std::map<std::string, Fault> faults;
    std::map<std::string, int> rangeFailuresLeft;  // per fault target
    std::map<std::string, int> rangesSeen;         // per fault target, for stallRange
    std::map<std::string, int> rangesServed;       // per fault target, for changeAfterRanges
    std::map<std::string, std::vector<std::pair<long long, long long>>> cutRanges;  // per fault target
    std::vector<CutAnswer> cuts;                                                    // of this generation
    int logGeneration = 0;                                                          // counts clearAccessLog() calls
    int rangesInFlight = 0;                                                         // of this generation
    int peakRangesInFlight = 0;
    std::vector<QJsonObject> log;
    // The requests whose answer is still to be made: where their log entry stands.
    struct Unanswered {
        int generation;
        size_t index;
        int port;
    };
    std::map<const httplib::Request*, Unanswered> unanswered;
    std::string logFile;
    std::vector<std::string> statistics;
    std::vector<Region> regions{{"EU", "Europe"}, {"US", "North America"}};
    std::map<std::string, std::string> packageUrls;
    std::map<std::string, int> gzipTransferSeen;  // per fault target, for gzipTransferRanges
    // Per fault target: the first range GET (busyFirstMs), the HEADs seen (busyFirstHeads)
    // and the range answers being made (limitRanges, holdBeyond; never reset, since the
    // answers under way count themselves out).
    std::map<std::string, std::chrono::steady_clock::time_point> firstRangeAt;
    std::map<std::string, int> headsSeen;
    std::map<std::string, int> activeRanges;
    std::condition_variable turnFreed;  // with `mutex`: a range answer ended
    int busyCount = 0;                  // answers 503 or 429 of this generation
    // The shared slow line (Fault::sharedRateBytesPerSec): when it is free again.
    std::mutex lineMutex;
    std::chrono::steady_clock::time_point lineFree{};
    std::string downloadUrl;
    int cycle = 1713;
    std::string cycleDescription = "AIRAC 1713";
    std::string cycleEffective = "2017-12-07";
    std::string cycleEnd = "2018-01-03";
    std::string cycleInternalId = "c0a7e2d4-1713-4e5b-9a61-3f0d2b8c1713";
    bool dataIndexSet = false;
    std::string dataIndexId = "{6f1c2b9e-8a4d-4c3b-9e2f-1d7a5b3c0e41}";
    std::string dataIndexVersion = "1";
    std::string dataIndexUrl;
    std::string dataIndexComments;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(boundPort.load()); }

    // Returns the fault for path (exact target first, then the longest prefix target).
    bool faultFor(const std::string& path, Fault& out, std::string* target = nullptr) const {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = faults.find(path);
        if (it != faults.end()) {
            out = it->second;
            if (target) *target = it->first;
            return true;
        }
        size_t best = 0;
        bool found = false;
        for (const auto& [t, f] : faults) {
            if (t.empty() || t.back() != '*') continue;
            const std::string prefix = t.substr(0, t.size() - 1);
            if (path.compare(0, prefix.size(), prefix) == 0 && (!found || prefix.size() >= best)) {
                best = prefix.size();
                out = f;
                if (target) *target = t;
                found = true;
            }
        }
        return found;
    }

    void record(const httplib::Request& req) {
        QJsonObject e;
        e.insert("method", q(req.method));
        e.insert("path", q(req.path));
        const auto qpos = req.target.find('?');
        e.insert("query", q(qpos == std::string::npos ? std::string() : req.target.substr(qpos + 1)));
        QJsonObject h;
        for (const char* name : {"Range", "If-Range", "User-Agent", "Content-Type", "Accept-Encoding"})
            if (req.has_header(name)) h.insert(name, q(req.get_header_value(name)));
        e.insert("headers", h);
        e.insert("body", QString::fromUtf8(req.body.data(), int(req.body.size())));
        e.insert("port", req.remote_port);
        std::lock_guard<std::mutex> lock(mutex);
        if (!logFile.empty()) {
            // The file outlives the test or demo run: no password goes into it.
            std::ofstream out(logFile, std::ios::app);
            out << maskPassword(e, req.body) << '\n';
        }
        e.insert("answered", false);
        unanswered[&req] = Unanswered{logGeneration, log.size(), req.remote_port};
        log.push_back(e);
    }

    // httplib has made the answer to `req` (written, or tried to write it to a client
    // that has gone). A connection reset before any answer made none.
    void answered(const httplib::Request& req) {
        Fault fault;
        const bool reset = faultFor(req.path, fault) && fault.closeAtOnce;
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = unanswered.find(&req);
        if (it == unanswered.end()) return;
        const Unanswered entry = it->second;
        unanswered.erase(it);
        if (reset || entry.generation != logGeneration || entry.index >= log.size() || entry.port != req.remote_port)
            return;
        log[entry.index].insert("answered", true);
    }

    // Sleeps in small steps so that stop() is not held up.
    void pause(int ms) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // Logs the request and applies the faults that end it early. Returns true when
    // the answer is already made.
    bool begin(const httplib::Request& req, httplib::Response& res, Fault& fault) {
        record(req);
        const bool hasFault = faultFor(req.path, fault);
        if (!hasFault) fault = Fault();
        if (fault.stallMs > 0 && fault.stallRange == 0) pause(fault.stallMs);
        if (fault.closeAtOnce) {
            // httplib's answer then goes to a socket that leads nowhere.
            resetConnection(socketBetween(req.local_port, req.remote_port));
            res.status = 500;
            return true;
        }
        if (fault.dripLength > 0 && !fileExists(req.path)) {
            res.status = 200;
            res.set_content_provider(size_t(fault.dripLength), "application/json",
                                     [this](size_t, size_t, httplib::DataSink& sink) {
                                         // Far below any stall bound of the tests, so that
                                         // only a total bound can end it, also under load.
                                         pause(100);
                                         return !stopping && sink.write(" ", 1);
                                     });
            return true;
        }
        if (fault.gzipInflatesTo > 0 && !fileExists(req.path)) {
            // Sent as it is: httplib compresses no answer of a content provider.
            const auto body = gzipOfZeros((fault.gzipInflatesTo + (1 << 20) - 1) >> 20);
            res.status = 200;
            res.set_header("Content-Encoding", "gzip");
            res.set_content_provider(body->size(), "application/json",
                                     [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                         return sink.write(body->data() + offset, length);
                                     });
            return true;
        }
        if (!fault.redirectTo.empty()) {
            res.status = 302;
            res.set_header("Location", fault.redirectTo);
            res.set_content(errorBody("moved"), "application/json");
            return true;
        }
        if (!fault.body.empty() || fault.emptyBody) {
            res.status = fault.status != 0 ? fault.status : 200;
            res.set_content(fault.body, fault.contentType.empty() ? "application/json" : fault.contentType.c_str());
            return true;
        }
        if (fault.status != 0) {
            res.status = fault.status;
            countBusy(res, fault);
            if (req.method != "HEAD" && !noBody(fault.status))
                res.set_content(errorBody("forced status " + std::to_string(fault.status)), "application/json");
            return true;
        }
        return false;
    }

    static bool noBody(int status) { return status == 204 || status == 304; }

    // An API answer's body, at Fault::rateBytesPerSec when that is set: a slow but
    // steady answer.
    void setContent(httplib::Response& res, std::string body, const char* type, const Fault& fault) {
        const int rate = fault.rateBytesPerSec;
        if (rate <= 0 || body.empty()) {
            res.set_content(body, type);
            return;
        }
        auto text = std::make_shared<std::string>(std::move(body));
        res.set_content_provider(
            text->size(), type, [this, text, rate](size_t offset, size_t, httplib::DataSink& sink) {
                if (stopping) return false;
                const size_t want = std::min(text->size() - offset, size_t(std::max(1, rate / 20)));
                if (!sink.write(text->data() + offset, want)) return false;
                pause(int(1000LL * (long long)want / rate));
                return true;
            });
    }

    // Counts an answer 503 or 429 and names the fault's Retry-After on it.
    void countBusy(httplib::Response& res, const Fault& fault) {
        if (res.status != 503 && res.status != 429) return;
        if (!fault.retryAfter.empty()) res.set_header("Retry-After", fault.retryAfter);
        std::lock_guard<std::mutex> lock(mutex);
        ++busyCount;
    }
    // A 503: without a body, or with the short page a connection limit answers.
    void answerBusy(httplib::Response& res, const Fault& fault, bool page) {
        res.status = 503;
        if (page)
            res.set_content("<html><body><h1>503 Service Temporarily Unavailable</h1></body></html>", "text/html");
        else
            res.set_header("Content-Length", "0");
        countBusy(res, fault);
    }

    void sendJson(httplib::Response& res, QJsonValue v, const Fault& fault, int status = 200) {
        if (!fault.missingKeys.empty()) removeKeys(v, fault.missingKeys);
        if (fault.padBytes > 0 && v.isObject()) {
            QJsonObject o = v.toObject();
            o.insert("padding", QString(int(fault.padBytes), QLatin1Char('x')));
            v = o;
        }
        res.status = status;
        setContent(res, v.isArray() ? toJson(v.toArray()) : toJson(v.toObject()), "application/json", fault);
    }

    static void sendError(httplib::Response& res, int status, const std::string& text) {
        res.status = status;
        res.set_content(errorBody(text), "application/json");
    }

    // The JSON object of a POST body; answers 415 or 400 itself when there is none.
    static bool readBody(const httplib::Request& req, httplib::Response& res, QJsonObject& out) {
        const std::string type = req.get_header_value("Content-Type");
        if (type.compare(0, 16, "application/json") != 0) {
            sendError(res, 415, "The request body must be application/json.");
            return false;
        }
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject()) {
            sendError(res, 400, "The request body is not a JSON object.");
            return false;
        }
        out = doc.object();
        return true;
    }

    QJsonObject userObject(const User& u) const {
        QJsonObject o;
        o.insert("username", q(u.name));
        o.insert("first_name", q(u.firstName));
        o.insert("last_name", q(u.lastName));
        o.insert("user_id", u.id);
        o.insert("preferred_region",
                 q(u.preferredRegion.empty() && !regions.empty() ? regions.front().code : u.preferredRegion));
        return o;
    }

    bool userForToken(const std::string& token, User& out) const {
        std::lock_guard<std::mutex> lock(mutex);
        auto t = tokens.find(token);
        if (t == tokens.end()) return false;
        auto u = users.find(t->second);
        if (u == users.end()) return false;
        out = u->second;
        return true;
    }

    bool fileExists(const std::string& rel) const {
        std::string full;
        return resolve(rel, full);
    }

    // Maps a request path onto a regular file below the root; refuses any path that
    // climbs out of it.
    bool resolve(const std::string& path, std::string& full) const {
        std::string rel = path;
        while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
        if (rel.empty()) return false;
        size_t startPos = 0;
        while (startPos <= rel.size()) {
            size_t end = rel.find('/', startPos);
            if (end == std::string::npos) end = rel.size();
            const std::string seg = rel.substr(startPos, end - startPos);
            if (seg == ".." || seg == "." || seg.find('\\') != std::string::npos) return false;
            startPos = end + 1;
        }
        if (rel.find('\0') != std::string::npos) return false;
        full = root + "/" + rel;
        struct stat st {};
        return ::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    // Counts a range request while it is being answered; one that arrived before the
    // access log was last cleared (a stall a client gave up on) is not.
    struct RangeInFlight {
        Impl* impl;
        int generation = -1;
        RangeInFlight(Impl* i, bool counted);
        ~RangeInFlight();
    };

    void routes();

    // The service's endpoints.
    void answerStatus(const httplib::Request& req, httplib::Response& res);
    void answerToken(const httplib::Request& req, httplib::Response& res);
    void answerUser(const httplib::Request& req, httplib::Response& res);
    void answerRegions(const httplib::Request& req, httplib::Response& res);
    void answerDownloadUrl(const httplib::Request& req, httplib::Response& res);
    void answerStatistics(const httplib::Request& req, httplib::Response& res);
    void answerDataIndex(const httplib::Request& req, httplib::Response& res);
    void answerCycle(const httplib::Request& req, httplib::Response& res);
    void answerNotFound(const httplib::Request& req, httplib::Response& res);

    // Files below the root, for GET and HEAD, whole or by byte range.
    void serveFile(const httplib::Request& req, httplib::Response& res);
    // The number of this range GET of its fault's target (from 1), when a fault counts them.
    int rangeOrdinal(const httplib::Request& req, const Fault& fault);
    // Holds up the n-th range request of a target whose fault asks for it.
    void stallChosenRange(const Fault& fault, int ordinal);
    // Lets a range GET be answered as the server's load allows: false when it was
    // answered busy. `answering` then counts it as being answered until it is released.
    bool admitRange(const httplib::Request& req, httplib::Response& res, const Fault& fault,
                    std::shared_ptr<void>& answering);
    // Whether a HEAD was answered busy.
    bool busyHead(const httplib::Request& req, httplib::Response& res, const Fault& fault);
    void answerHead(httplib::Response& res, const Fault& fault, long long size);
    // How a body is sent: its bytes, its framing and where it stops.
    struct BodyShape {
        unsigned char flip = 0;  // every byte XORed with this (other bytes of the same length)
        bool chunked = false;    // no Content-Length
        long long cutAt = -1;    // bytes sent before the connection ends (-1: all)
        int cutMode = 0;         // 1 closed (FIN), 2 reset (RST)
        int localPort = -1, remotePort = -1;
        bool slow = true;                 // rateBytesPerSec applies to this answer
        std::shared_ptr<void> answering;  // counts the answer as being made until its body ends
    };
    // The file's version for this request (1, or 2 once it has changed), counting the
    // range GETs of a target that changes; sets the version's validators.
    int versionFor(const httplib::Request& req, httplib::Response& res, const Fault& fault);
    // The byte range to send (the whole file unless a usable Range header asks for
    // less) and the status line; false when the answer is already made (416, or a
    // range the fault fails).
    bool chooseRange(const httplib::Request& req, httplib::Response& res, const Fault& fault, long long size,
                     int version, long long& first, long long& last, BodyShape& shape);
    // Whether the range answer starting at `first` is the first one there (then it is
    // recorded as cut).
    bool firstAnswerThere(const httplib::Request& req, long long first, long long last, long long sent);
    void sendBody(httplib::Response& res, const std::string& full, long long first, long long length,
                  const Fault& fault, const BodyShape& shape);
    // Waits until `bytes` have passed the shared slow line at `rate` bytes a second,
    // after whatever other connections put on it before.
    void useSharedLine(long long bytes, int rate);
    // Whether this range GET is one that Fault::gzipTransferRanges answers with gzip.
    bool gzipTransferChosen(const httplib::Request& req, const Fault& fault);
    // Answers the range [first, last] as the gzip of its bytes, with a transfer coding
    // that says so; false when the file cannot be read.
    bool sendGzipTransfer(httplib::Response& res, const std::string& full, long long first, long long last);
};

Server::Impl::RangeInFlight::RangeInFlight(Impl* i, bool counted) : impl(i) {
    if (!counted) return;
    std::lock_guard<std::mutex> lock(impl->mutex);
    generation = impl->logGeneration;
    impl->peakRangesInFlight = std::max(impl->peakRangesInFlight, ++impl->rangesInFlight);
}

Server::Impl::RangeInFlight::~RangeInFlight() {
    if (generation < 0) return;
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (generation == impl->logGeneration) --impl->rangesInFlight;
}

void Server::Impl::serveFile(const httplib::Request& req, httplib::Response& res) {
    Fault fault;
    // Ranges are handled here, not by httplib: it would neither refuse a range past
    // the end nor let a fault answer 200 to a range request.
    auto& mreq = const_cast<httplib::Request&>(req);
    mreq.ranges.clear();
    const bool ranged = req.method == "GET" && req.has_header("Range");
    const RangeInFlight inFlight(this, ranged);
    if (begin(req, res, fault)) return;
    if (req.method == "HEAD" && busyHead(req, res, fault)) return;
    std::shared_ptr<void> answering;
    if (ranged && !admitRange(req, res, fault, answering)) return;
    const int ordinal = ranged ? rangeOrdinal(req, fault) : 0;
    stallChosenRange(fault, ordinal);
    if (ranged && fault.pauseRangesMs > 0) pause(fault.pauseRangesMs);

    std::string full;
    if (!resolve(req.path, full)) {
        sendError(res, 404, "Not found.");
        return;
    }
    struct stat st {};
    ::stat(full.c_str(), &st);
    const long long size = st.st_size;
    const int version = versionFor(req, res, fault);
    if (req.method == "HEAD") {
        answerHead(res, fault, size);
        return;
    }
    long long first = 0, last = size - 1;
    BodyShape shape;
    shape.flip = version == 2 ? 0x5A : 0;
    shape.localPort = req.local_port;
    shape.remotePort = req.remote_port;
    shape.slow = fault.rateRange <= 0 || ordinal == fault.rateRange;
    shape.answering = answering;
    if (!chooseRange(req, res, fault, size, version, first, last, shape)) return;
    res.set_header("Accept-Ranges", "bytes");
    if (fault.gzipInflatesTo > 0) {
        const auto body = gzipOfZeros((fault.gzipInflatesTo + (1 << 20) - 1) >> 20);
        res.set_header("Content-Encoding", "gzip");
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(body->data() + offset, length);
                                 });
        return;
    }
    if (res.status == 206 && gzipTransferChosen(req, fault) && sendGzipTransfer(res, full, first, last)) return;
    sendBody(res, full, first, size == 0 ? 0 : last - first + 1, fault, shape);
}

bool Server::Impl::gzipTransferChosen(const httplib::Request& req, const Fault& fault) {
    if (fault.gzipTransferRanges <= 0) return false;
    std::string target;
    Fault f;
    if (!faultFor(req.path, f, &target)) return false;
    std::lock_guard<std::mutex> lock(mutex);
    return ++gzipTransferSeen[target] % fault.gzipTransferRanges == 0;
}

bool Server::Impl::sendGzipTransfer(httplib::Response& res, const std::string& full, long long first, long long last) {
    std::ifstream in(full, std::ios::binary);
    std::string range(size_t(last - first + 1), '\0');
    if (!in.seekg(first) || !in.read(&range[0], std::streamsize(range.size()))) return false;
    auto body = std::make_shared<const std::string>(gzipOf(range));
    // httplib adds its own "Transfer-Encoding: chunked" after this one: the answer names
    // gzip, then chunked, as one list.
    res.set_header("Transfer-Encoding", "gzip");
    res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) {
            const size_t length = std::min<size_t>(kChunk, body->size() - offset);
            return sink.write(body->data() + offset, length);
        }
        sink.done();
        return true;
    });
    return true;
}

void Server::Impl::useSharedLine(long long bytes, int rate) {
    using namespace std::chrono;
    steady_clock::time_point end;
    {
        std::lock_guard<std::mutex> lock(lineMutex);
        const steady_clock::time_point start = std::max(steady_clock::now(), lineFree);
        end = start + duration_cast<steady_clock::duration>(nanoseconds(bytes * 1000000000LL / rate));
        lineFree = end;
    }
    while (!stopping && steady_clock::now() < end)
        std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(10), end - steady_clock::now()));
}

int Server::Impl::versionFor(const httplib::Request& req, httplib::Response& res, const Fault& fault) {
    int version = 1;
    if (fault.changeAfterRanges > 0) {
        std::string target;
        Fault f;
        if (faultFor(req.path, f, &target)) {
            std::lock_guard<std::mutex> lock(mutex);
            int& served = rangesServed[target];
            if (req.method == "GET" && req.has_header("Range")) ++served;
            // The range that is the N+1st, and everything after it, sees the new file.
            const bool ranged = req.method == "GET" && req.has_header("Range");
            version = (ranged ? served > fault.changeAfterRanges : served >= fault.changeAfterRanges) ? 2 : 1;
        }
    }
    if (!fault.etag.empty()) res.set_header("ETag", version == 2 ? secondEtag(fault.etag) : fault.etag);
    if (!fault.lastModified.empty())
        res.set_header("Last-Modified", version == 2 ? secondLastModified(fault.lastModified) : fault.lastModified);
    return version;
}

bool Server::Impl::firstAnswerThere(const httplib::Request& req, long long first, long long last, long long sent) {
    std::string target;
    Fault f;
    if (!faultFor(req.path, f, &target)) return false;
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::pair<long long, long long>>& cut = cutRanges[target];
    for (const auto& [a, b] : cut)
        if (first >= a && first <= b) return false;
    cut.emplace_back(first, last);
    cuts.push_back(CutAnswer{first, last, sent});
    return true;
}

int Server::Impl::rangeOrdinal(const httplib::Request& req, const Fault& fault) {
    if (fault.stallRange <= 0 && fault.rateRange <= 0) return 0;
    std::string target;
    Fault f;
    if (!faultFor(req.path, f, &target)) return 0;
    std::lock_guard<std::mutex> lock(mutex);
    return ++rangesSeen[target];
}

void Server::Impl::stallChosenRange(const Fault& fault, int ordinal) {
    if (fault.stallRange > 0 && fault.stallMs > 0 && ordinal == fault.stallRange) pause(fault.stallMs);
}

namespace {
// Counts a range answer of a target as being made while it lives.
struct ActiveRange {
    std::mutex& mutex;
    std::condition_variable& freed;
    int& active;
    ActiveRange(std::mutex& m, std::condition_variable& f, int& a) : mutex(m), freed(f), active(a) {}
    ~ActiveRange() {
        std::lock_guard<std::mutex> lock(mutex);
        --active;
        freed.notify_all();
    }
};
}  // namespace

bool Server::Impl::admitRange(const httplib::Request& req, httplib::Response& res, const Fault& fault,
                              std::shared_ptr<void>& answering) {
    if (fault.busyFirstMs <= 0 && fault.limitRanges <= 0 && fault.holdBeyond <= 0) return true;
    std::string target;
    Fault f;
    if (!faultFor(req.path, f, &target)) return true;
    // Found once: a request that waits for its turn watches its own connection.
    const int fd = fault.holdBeyond > 0 ? socketBetween(req.local_port, req.remote_port) : -1;
    std::unique_lock<std::mutex> lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    auto first = firstRangeAt.find(target);
    if (first == firstRangeAt.end()) first = firstRangeAt.emplace(target, now).first;
    if (fault.busyFirstMs > 0 && now - first->second < std::chrono::milliseconds(fault.busyFirstMs)) {
        lock.unlock();
        answerBusy(res, fault, false);
        return false;
    }
    // A map's elements stay where they are: the reference outlives other insertions.
    int& active = activeRanges[target];
    if (fault.limitRanges > 0 && active >= fault.limitRanges) {
        lock.unlock();
        answerBusy(res, fault, true);
        return false;
    }
    while (fault.holdBeyond > 0 && active >= fault.holdBeyond) {
        if (stopping || peerGone(fd)) {
            // Nobody waits for this answer any more (or the server stops): no turn is taken.
            res.status = 503;
            return false;
        }
        turnFreed.wait_for(lock, std::chrono::milliseconds(50));
    }
    ++active;
    answering = std::make_shared<ActiveRange>(mutex, turnFreed, active);
    return true;
}

bool Server::Impl::busyHead(const httplib::Request& req, httplib::Response& res, const Fault& fault) {
    if (fault.busyFirstHeads <= 0) return false;
    std::string target;
    Fault f;
    if (!faultFor(req.path, f, &target)) return false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (++headsSeen[target] > fault.busyFirstHeads) return false;
    }
    answerBusy(res, fault, false);
    return true;
}

void Server::Impl::answerHead(httplib::Response& res, const Fault& fault, long long size) {
    if (fault.headStatus != 0) {
        res.status = fault.headStatus;
        if (noBody(fault.headStatus)) return;
        if (fault.headStatus == 206 && size > 0)
            res.set_header("Content-Range", "bytes 0-" + std::to_string(size - 1) + "/" + std::to_string(size));
    } else {
        res.status = 200;
    }
    res.set_header("Accept-Ranges", "bytes");
    if (!fault.headContentEncoding.empty()) res.set_header("Content-Encoding", fault.headContentEncoding);
    if (!fault.headTransferEncoding.empty()) res.set_header("Transfer-Encoding", fault.headTransferEncoding);
    const long long claimed = fault.headLength >= 0 ? fault.headLength : size;
    if (fault.headNoContentLength)
        res.set_content_provider("application/octet-stream", [](size_t, httplib::DataSink&) { return false; });
    else
        res.set_content_provider(size_t(claimed), "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
    // httplib sends no Content-Length for an empty provider; say it ourselves.
    if (claimed == 0 && !fault.headNoContentLength) res.set_header("Content-Length", "0");
}

bool Server::Impl::chooseRange(const httplib::Request& req, httplib::Response& res, const Fault& fault, long long size,
                               int version, long long& first, long long& last, BodyShape& shape) {
    bool ranged = false;
    if (req.has_header("Range") && !fault.ignoreRange) {
        bool satisfiable = false;
        if (parseRange(req.get_header_value("Range"), size, first, last, satisfiable)) {
            if (!satisfiable) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                res.set_content(errorBody("Requested range not satisfiable."), "application/json");
                return false;
            }
            ranged = true;
        }
        // Several ranges at once are not offered: the whole file follows, as HTTP allows.
    }
    if (ranged && req.has_header("If-Range") && !fault.ifRangeIgnored &&
        (!fault.etag.empty() || !fault.lastModified.empty())) {
        // A range of another version than the current one would mix two files: the
        // whole current file follows instead.
        // An entity tag is compared with the ETag (a weak one never matches), a date
        // with Last-Modified.
        const std::string asked = req.get_header_value("If-Range");
        const bool tag = !asked.empty() && (asked.front() == '"' || asked.compare(0, 2, "W/") == 0);
        const std::string current = tag ? (version == 2 ? secondEtag(fault.etag) : fault.etag)
                                        : (version == 2 ? secondLastModified(fault.lastModified) : fault.lastModified);
        if (asked != current || current.empty() || asked.compare(0, 2, "W/") == 0) {
            ranged = false;
            first = 0;
            last = size - 1;
        }
    }
    if (!ranged) {
        res.status = 200;
        const long long half = size / 2;
        if (fault.cutFirstAnswer != 0 && half > 0 && firstAnswerThere(req, 0, size - 1, half)) {
            shape.cutAt = half;
            shape.cutMode = fault.cutFirstAnswer;
        }
        return true;
    }
    if (fault.emptyRangeStatus != 0) {
        // A server under load: a status and nothing else.
        res.status = fault.emptyRangeStatus;
        res.set_header("Content-Length", "0");
        countBusy(res, fault);
        return false;
    }
    std::string target;
    Fault f;
    if (faultFor(req.path, f, &target) && f.failFirstRanges > 0) {
        std::unique_lock<std::mutex> lock(mutex);
        auto it = rangeFailuresLeft.find(target);
        if (it == rangeFailuresLeft.end()) it = rangeFailuresLeft.emplace(target, f.failFirstRanges).first;
        if (it->second > 0) {
            --it->second;
            lock.unlock();
            sendError(res, 500, "Range request failed.");
            return false;
        }
    }
    res.status = 206;
    if (fault.noContentRange) {
        // The file's first bytes, as many as asked for, and nothing that says so.
        last = last - first;
        first = 0;
        return true;
    }
    if (fault.shortContentRange != 0 && last > first) {
        const long long half = (last - first + 1) / 2;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(first + half - 1) +
                                            "/" + std::to_string(size));
        shape.flip = 0xA5;
        shape.chunked = fault.shortContentRange == 2;
        return true;
    }
    // The first half of what was asked, and said so: a server may send less than asked.
    if (fault.honestShort206 && last > first) last = first + (last - first + 1) / 2 - 1;
    if (fault.short206Bytes > 0 && last - first + 1 > fault.short206Bytes) last = first + fault.short206Bytes - 1;
    res.set_header("Content-Range",
                   "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    if (fault.empty206) {
        res.set_header("Content-Length", "0");
        return false;
    }
    const long long half = (last - first + 1) / 2;
    if (fault.cutFirstAnswer != 0 && half > 0 && firstAnswerThere(req, first, last, half)) {
        shape.cutAt = half;
        shape.cutMode = fault.cutFirstAnswer;
    }
    if (fault.cutAnswersAfter > 0 && last - first + 1 > fault.cutAnswersAfter) {
        shape.cutAt = fault.cutAnswersAfter;
        shape.cutMode = 1;
        std::lock_guard<std::mutex> lock(mutex);
        cuts.push_back(CutAnswer{first, last, fault.cutAnswersAfter});
    }
    return true;
}

void Server::Impl::sendBody(httplib::Response& res, const std::string& full, long long first, long long length,
                            const Fault& fault, const BodyShape& shape) {
    if (length == 0) {
        res.set_content("", "application/octet-stream");
        return;
    }
    std::shared_ptr<std::FILE> file(std::fopen(full.c_str(), "rb"), [](std::FILE* f) {
        if (f) std::fclose(f);
    });
    if (!file) {
        sendError(res, 500, "Cannot read the file.");
        return;
    }
    const int rate = shape.slow ? fault.rateBytesPerSec : 0;
    const int lineRate = fault.sharedRateBytesPerSec;
    BodyShape how = shape;
    if (fault.dropMidBody) {
        how.cutAt = length / 2;
        how.cutMode = 1;
    }
    // Sends the body from `offset` on, one block per call; false ends the answer.
    auto provide = [this, file, first, length, rate, lineRate, how](size_t offset, httplib::DataSink& sink) {
        if (stopping) return false;
        if ((long long)offset >= length) {
            sink.done();
            return true;
        }
        long long want = std::min<long long>(kChunk, length - (long long)offset);
        if (how.cutAt >= 0) {
            if ((long long)offset >= how.cutAt) {
                // The connection ends here: closed by returning, or reset first.
                if (how.cutMode == 2) resetConnection(socketBetween(how.localPort, how.remotePort));
                return false;
            }
            want = std::min<long long>(want, how.cutAt - (long long)offset);
        }
        if (rate > 0) want = std::min<long long>(want, std::max(1, rate / 20));
        // Small blocks on the shared line: every connection gets its turn often.
        if (lineRate > 0) want = std::min<long long>(want, std::max(1, lineRate / 20));
        std::vector<char> buf(size_t(want) > 0 ? size_t(want) : 1);
        if (::fseeko(file.get(), off_t(first + (long long)offset), SEEK_SET) != 0) return false;
        const size_t got = std::fread(buf.data(), 1, size_t(want), file.get());
        if (got == 0) return false;
        if (how.flip != 0)
            for (size_t i = 0; i < got; ++i) buf[i] = char(buf[i] ^ how.flip);
        if (lineRate > 0) useSharedLine((long long)got, lineRate);
        if (!sink.write(buf.data(), got)) return false;
        if (rate > 0) pause(int(1000LL * (long long)got / rate));
        return true;
    };
    if (how.chunked) {
        res.set_chunked_content_provider("application/octet-stream", provide);
        return;
    }
    res.set_content_provider(
        size_t(length), "application/octet-stream",
        [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
}

void Server::Impl::routes() {
    using Handler = void (Impl::*)(const httplib::Request&, httplib::Response&);
    auto to = [this](Handler handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) { (this->*handler)(req, res); };
    };
    http.Get("/status.txt", to(&Impl::answerStatus));
    // The session: a password login and the user's profile.
    http.Post("/API/1/token", to(&Impl::answerToken));
    http.Get(R"(/API/1/users/([^/]+))", to(&Impl::answerUser));
    // Downloads: the regions, a package's address and the statistics of a download.
    http.Get("/api/1/download/regions", to(&Impl::answerRegions));
    http.Post(R"(/api/1/download/([^/]+)/vazurid/([^/]+))", to(&Impl::answerDownloadUrl));
    http.Post("/api/1/statistics/download", to(&Impl::answerStatistics));
    // The catalogue: the data index's record and the current cycle.
    http.Get("/api/1/vazurid/index", to(&Impl::answerDataIndex));
    http.Get("/api/1/vazurid/cycles/current", to(&Impl::answerCycle));
    // Everything else: files for GET and HEAD, 404 for the other verbs.
    http.Get(".*", to(&Impl::serveFile));
    http.Post(".*", to(&Impl::answerNotFound));
    http.Put(".*", to(&Impl::answerNotFound));
    http.Delete(".*", to(&Impl::answerNotFound));
}

void Server::Impl::answerStatus(const httplib::Request& req, httplib::Response& res) {
    Fault f;
    if (begin(req, res, f)) return;
    res.status = 200;
    res.set_content("OK\n", "text/plain");
}

void Server::Impl::answerToken(const httplib::Request& req, httplib::Response& res) {
    Fault f;
    if (begin(req, res, f)) return;
    if (req.get_param_value("grant_type") != "password") {
        sendError(res, 400, "Unsupported grant type.");
        return;
    }
    QJsonObject body;
    if (!readBody(req, res, body)) return;
    const std::string name = s(body.value("username").toString());
    const std::string password = s(body.value("user_password").toString());
    User u;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = users.find(name);
        if (it == users.end() || it->second.password != password) {
            res.status = 401;
            res.set_content(errorBody("Invalid username or password."), "application/json");
            return;
        }
        u = it->second;
    }
    const std::string token = randomToken();
    {
        std::lock_guard<std::mutex> lock(mutex);
        tokens[token] = name;
    }
    QJsonObject o;
    o.insert("token", q(token));
    o.insert("user", userObject(u));
    sendJson(res, o, f);
}

void Server::Impl::answerUser(const httplib::Request& req, httplib::Response& res) {
    Fault f;
    if (begin(req, res, f)) return;
    User u;
    if (!userForToken(req.get_param_value("token"), u)) {
        sendError(res, 401, "Invalid token.");
        return;
    }
    if (req.matches[1].str() != std::to_string(u.id)) {
        sendError(res, 401, "The token does not belong to this user.");
        return;
    }
    sendJson(res, userObject(u), f);
}

void Server::Impl::answerRegions(const httplib::Request& req, httplib::Response& res) {
    Fault f;
    if (begin(req, res, f)) return;
    QJsonArray a;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& r : regions) {
            QJsonObject o;
            o.insert("region_code", q(r.code));
            o.insert("region_name", q(r.name));
            a.append(o);
        }
    }
    sendJson(res, a, f);
}

void Server::Impl::answerDownloadUrl(const httplib::Request& req, httplib::Response& res) {
    Fault f;
    if (begin(req, res, f)) return;
    User u;
    if (!userForToken(req.matches[2].str(), u)) {
        sendError(res, 401, "Invalid token.");
        return;
    }
    const std::string region = req.matches[1].str();
    std::string url;
    {
        std::lock_guard<std::mutex> lock(mutex);
        bool known = false;
        for (const auto& r : regions) known = known || r.code == region;
        if (!known) {
            res.status = 404;
            res.set_content(errorBody("Unknown download region."), "application/json");
            return;
        }
    }
    QJsonObject body;
    if (!readBody(req, res, body)) return;
    const std::string filename = s(body.value("filename").toString());
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!downloadUrl.empty()) {
            url = downloadUrl;
        } else {
            auto it = packageUrls.find(filename);
            if (it != packageUrls.end()) url = it->second;
        }
    }
    if (url.empty() && !filename.empty() && filename.find('/') == std::string::npos) {
        if (fileExists("packages/" + filename))
            url = base() + "/packages/" + filename;
        else if (fileExists(filename))
            url = base() + "/" + filename;
    }
    if (url.empty()) {
        sendError(res, 404, "No data package for this file name.");
        return;
    }
    QJsonObject o;
    o.insert("url", q(url));
    sendJson(res, o, f);
}

void Server::Impl::answerStatistics(const httplib::Request& req, httplib::Response& res) {
    Fault f;
    if (begin(req, res, f)) return;
    QJsonObject body;
    if (!readBody(req, res, body)) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        statistics.push_back(req.body);
    }
    sendJson(res, QJsonObject(), f);
}

void Server::Impl::answerDataIndex(const httplib::Request& req, httplib::Response& res) {
    Fault f;
    if (begin(req, res, f)) return;
    QJsonObject o;
    {
        std::lock_guard<std::mutex> lock(mutex);
        o.insert("Id", q(dataIndexId));
        o.insert("Version", q(dataIndexVersion));
        o.insert("Url", q(dataIndexSet ? dataIndexUrl : base() + "/data.index"));
        o.insert("Comments", q(dataIndexComments));
    }
    sendJson(res, o, f);
}

void Server::Impl::answerCycle(const httplib::Request& req, httplib::Response& res) {
    Fault f;
    if (begin(req, res, f)) return;
    QJsonObject o;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (f.cycleAsNumber)
            o.insert("Cycle", cycle);
        else
            o.insert("Cycle", QString::number(cycle));
        o.insert("Description", q(cycleDescription));
        o.insert("Effective", q(cycleEffective));
        o.insert("End", q(cycleEnd));
        o.insert("CycleInternalId", q(cycleInternalId));
    }
    sendJson(res, o, f);
}

void Server::Impl::answerNotFound(const httplib::Request& req, httplib::Response& res) {
    Fault f;
    if (begin(req, res, f)) return;
    sendError(res, 404, "Not found.");
}

Server::Server(const std::string& root) : d(new Impl(root)) {
    // Short keep-alive so that stop() does not wait long for idle client connections.
    d->http.set_keep_alive_timeout(2);
    // Enough threads for every connection a download with five workers keeps open.
    d->http.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // httplib's default also sets SO_REUSEPORT, which would let a second server
    // share a port that is in use; only address reuse is wanted.
    d->http.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    d->routes();
    // Called once an answer is written, its body included.
    d->http.set_logger([this](const httplib::Request& req, const httplib::Response&) { d->answered(req); });
}

Server::~Server() {
    stop();
}

bool Server::start(int port) {
    if (d->thread.joinable()) return true;
    d->stopping = false;
    int bound = 0;
    if (port == 0) {
        bound = d->http.bind_to_any_port("127.0.0.1");
        if (bound <= 0) return false;
    } else {
        if (!d->http.bind_to_port("127.0.0.1", port)) return false;
        bound = port;
    }
    d->boundPort = bound;
    d->thread = std::thread([this] { d->http.listen_after_bind(); });
    // The socket already listens; wait until the accept loop runs as well.
    for (int i = 0; i < 500 && !d->http.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

void Server::stop() {
    if (!d->thread.joinable()) return;
    d->stopping = true;
    d->http.stop();
    d->thread.join();
}

bool Server::isRunning() const {
    return d->thread.joinable() && !d->stopping;
}
int Server::port() const {
    return d->boundPort;
}
std::string Server::baseUrl() const {
    return d->base();
}
std::string Server::root() const {
    return d->root;
}

std::string Server::fileUrl(const std::string& relativePath) const {
    std::string rel = relativePath;
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    // Percent-encode what a URL path cannot carry as it is.
    const QByteArray enc = QByteArray::fromStdString(rel).toPercentEncoding("/-._~");
    return d->base() + "/" + enc.toStdString();
}

void Server::addUser(const std::string& name, const std::string& password, int userId, const std::string& firstName,
                     const std::string& lastName) {
    std::lock_guard<std::mutex> lock(d->mutex);
    User& u = d->users[name];
    u.name = name;
    u.password = password;
    u.id = userId;
    u.firstName = firstName;
    u.lastName = lastName;
}

void Server::setPreferredRegion(const std::string& userName, const std::string& region) {
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->users.find(userName);
    if (it != d->users.end()) it->second.preferredRegion = region;
}

std::string Server::issueToken(const std::string& userName) {
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->users.count(userName)) return {};
    const std::string t = randomToken();
    d->tokens[t] = userName;
    return t;
}

void Server::revokeTokens() {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->tokens.clear();
}

void Server::setFault(const std::string& target, const Fault& fault) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->faults[target] = fault;
    d->rangeFailuresLeft.erase(target);
    d->rangesSeen.erase(target);
    d->rangesServed.erase(target);
    d->cutRanges.erase(target);
    d->gzipTransferSeen.erase(target);
    d->firstRangeAt.erase(target);
    d->headsSeen.erase(target);
}

void Server::clearFaults() {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->faults.clear();
    d->rangeFailuresLeft.clear();
    d->rangesSeen.clear();
    d->rangesServed.clear();
    d->cutRanges.clear();
    d->gzipTransferSeen.clear();
    d->firstRangeAt.clear();
    d->headsSeen.clear();
    std::lock_guard<std::mutex> line(d->lineMutex);
    d->lineFree = {};
}

bool Server::loadScenario(const std::string& path, std::string* error) {
    QFile f(q(path));
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError) {
        if (error) *error = s(err.errorString());
        return false;
    }
    QJsonArray list;
    QJsonObject top;
    if (doc.isArray()) {
        list = doc.array();
    } else {
        top = doc.object();
        list = top.value("faults").toArray();
    }
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        const std::string target = s(o.value("target").toString());
        if (target.empty()) {
            if (error) *error = "a fault without \"target\"";
            return false;
        }
        Fault fault;
        fault.status = o.value("status").toInt();
        fault.headNoContentLength = o.value("headNoContentLength").toBool();
        fault.ignoreRange = o.value("ignoreRange").toBool();
        fault.failFirstRanges = o.value("failFirstRanges").toInt();
        fault.redirectTo = s(o.value("redirectTo").toString());
        fault.stallMs = o.value("stallMs").toInt();
        fault.stallRange = o.value("stallRange").toInt();
        fault.rateBytesPerSec = o.value("rateBytesPerSec").toInt();
        fault.dropMidBody = o.value("dropMidBody").toBool();
        fault.empty206 = o.value("empty206").toBool();
        fault.cycleAsNumber = o.value("cycleAsNumber").toBool();
        fault.body = s(o.value("body").toString());
        fault.contentType = s(o.value("contentType").toString());
        fault.emptyBody = o.value("emptyBody").toBool();
        fault.padBytes = (long long)o.value("padBytes").toDouble();
        fault.headStatus = o.value("headStatus").toInt();
        fault.headLength = (long long)o.value("headLength").toDouble(-1);
        fault.noContentRange = o.value("noContentRange").toBool();
        fault.shortContentRange = o.value("shortContentRange").toInt();
        fault.etag = s(o.value("etag").toString());
        fault.lastModified = s(o.value("lastModified").toString());
        fault.changeAfterRanges = o.value("changeAfterRanges").toInt();
        fault.ifRangeIgnored = o.value("ifRangeIgnored").toBool();
        fault.cutFirstAnswer = o.value("cutFirstAnswer").toInt();
        fault.gzipInflatesTo = (long long)o.value("gzipInflatesTo").toDouble();
        fault.headContentEncoding = s(o.value("headContentEncoding").toString());
        fault.closeAtOnce = o.value("closeAtOnce").toBool();
        fault.honestShort206 = o.value("honestShort206").toBool();
        fault.dripLength = (long long)o.value("dripLength").toDouble();
        fault.sharedRateBytesPerSec = o.value("sharedRateBytesPerSec").toInt();
        fault.emptyRangeStatus = o.value("emptyRangeStatus").toInt();
        fault.gzipTransferRanges = o.value("gzipTransferRanges").toInt();
        fault.headTransferEncoding = s(o.value("headTransferEncoding").toString());
        fault.retryAfter = s(o.value("retryAfter").toString());
        fault.busyFirstMs = o.value("busyFirstMs").toInt();
        fault.busyFirstHeads = o.value("busyFirstHeads").toInt();
        fault.limitRanges = o.value("limitRanges").toInt();
        fault.holdBeyond = o.value("holdBeyond").toInt();
        fault.pauseRangesMs = o.value("pauseRangesMs").toInt();
        fault.short206Bytes = o.value("short206Bytes").toInt();
        fault.cutAnswersAfter = o.value("cutAnswersAfter").toInt();
        fault.rateRange = o.value("rateRange").toInt();
        for (const QJsonValue& k : o.value("missingKeys").toArray()) fault.missingKeys.push_back(s(k.toString()));
        setFault(target, fault);
    }
    if (top.contains("cycle")) {
        const QJsonObject c = top.value("cycle").toObject();
        setCycle(c.value("cycle").toInt(), s(c.value("description").toString()), s(c.value("effective").toString()),
                 s(c.value("end").toString()), s(c.value("internalId").toString()));
    }
    if (top.contains("downloadUrl")) setDownloadUrl(s(top.value("downloadUrl").toString()));
    return true;
}

void Server::setCycle(int cycle, const std::string& description, const std::string& effective, const std::string& end,
                      const std::string& internalId) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->cycle = cycle;
    d->cycleDescription = description.empty() ? "AIRAC " + std::to_string(cycle) : description;
    d->cycleEffective = effective;
    d->cycleEnd = end;
    d->cycleInternalId = internalId;
}

void Server::setDataIndexRecord(const std::string& id, const std::string& version, const std::string& url,
                                const std::string& comments) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->dataIndexSet = true;
    d->dataIndexId = id;
    d->dataIndexVersion = version;
    d->dataIndexUrl = url;
    d->dataIndexComments = comments;
}

void Server::setDownloadUrl(const std::string& url) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->downloadUrl = url;
}

void Server::setPackageUrl(const std::string& filename, const std::string& url) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->packageUrls[filename] = url;
}

void Server::setRegions(const std::vector<Region>& regions) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->regions = regions;
}

std::vector<std::string> Server::statisticsUploads() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->statistics;
}

std::vector<std::string> Server::accessLog() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    std::vector<std::string> lines;
    lines.reserve(d->log.size());
    for (const QJsonObject& entry : d->log) lines.push_back(toJson(entry));
    return lines;
}

void Server::clearAccessLog() {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->log.clear();
    d->unanswered.clear();
    ++d->logGeneration;
    d->rangesInFlight = 0;
    d->peakRangesInFlight = 0;
    d->cuts.clear();
    d->busyCount = 0;
}

int Server::peakRangesInFlight() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->peakRangesInFlight;
}

std::vector<CutAnswer> Server::cutAnswers() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->cuts;
}

int Server::busyAnswers() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->busyCount;
}

void Server::setAccessLogFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->logFile = path;
}

}  // namespace standin
