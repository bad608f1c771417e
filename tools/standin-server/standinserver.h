#pragma once

// A stand-in for Aerovanta's server: the JSON API (session, regions, cycle,
// data-index record, download address, statistics) and plain file serving with
// HEAD and single byte ranges, on 127.0.0.1. Tests start it in-process; the
// standin-server program serves a folder or the demo world.
//
// The server answers from httplib's own threads, so a Qt test's event loop keeps
// running while requests are answered. Every public call is thread-safe.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standin {

// A misbehaviour switched on for one target (see Server::setFault).
struct Fault {
    int status = 0;                        // forced HTTP status for every request to the target (0: none);
                                           // 204 and 304 come without a body
    bool headNoContentLength = false;      // HEAD answers without Content-Length
    bool ignoreRange = false;              // GET answers 200 with the full body
    int failFirstRanges = 0;               // the first N range GETs answer 500
    std::string redirectTo;                // answer 302 with this Location
    int stallMs = 0;                       // wait this long before answering (longer than the client
                                           // waits: no answer at all)
    int stallRange = 0;                    // with stallMs: only the Nth range GET of the target (from 1,
                                           // counted since the fault was set) waits; the rest do not
    int rateBytesPerSec = 0;               // send the body slowly (0: full speed), a file's or an API
                                           // answer's
    bool dropMidBody = false;              // close the connection after half the body
    bool empty206 = false;                 // 206 with an empty body
    bool cycleAsNumber = false;            // the cycle answer sends "Cycle" as a JSON number
    std::vector<std::string> missingKeys;  // keys left out of a JSON answer (at any depth)
    std::string body;                      // answer with this body instead (status 200, or `status`),
                                           // e.g. an HTML page, "{}", "null" or garbage
    std::string contentType;               // type of `body` (default "application/json")
    bool emptyBody = false;                // answer 200 (or `status`) with an empty body
    long long padBytes = 0;                // a JSON object answer gets a member "padding" this long
    int headStatus = 0;                    // HEAD of a file answers this status (204: no length; 206:
                                           // a Content-Range of the whole file)
    long long headLength = -1;             // HEAD of a file claims this Content-Length (a lie)

    // Answers that are not the file's bytes or not the range asked for.
    bool noContentRange = false;  // a range GET answers 206 without Content-Range, with the file's
                                  // first bytes (as many as asked for), as a broken proxy does
    int shortContentRange = 0;    // a range GET answers 206 whose Content-Range names the first half
                                  // of the range, with a body of the whole range's length of other
                                  // bytes: 1 with that Content-Length, 2 chunked (no length)
    // Versions: the file's answers (HEAD, GET) name the version by these headers.
    std::string etag;             // e.g. "\"v1\"" (strong) or "W/\"v1\"" (weak)
    std::string lastModified;     // e.g. "Tue, 01 Dec 2026 10:00:00 GMT"
    int changeAfterRanges = 0;    // after this many range GETs of the target the file changes at the
                                  // same size: other bytes, an ETag with "-2" before its closing
                                  // quote and a later Last-Modified
    bool ifRangeIgnored = false;  // If-Range is not looked at; otherwise one that names another
                                  // version than the current one is answered 200 with the whole file
    // Connections cut while an answer is under way.
    int cutFirstAnswer = 0;  // the first answer to every range stops after half its body and the
                             // connection ends: 1 closed (FIN), 2 reset (RST). A request that starts
                             // inside a range already cut is answered in full. A server that ignores
                             // ranges has its first whole-file answer cut the same way.
    // Answers that are not what a download can take.
    long long gzipInflatesTo = 0;     // every GET answer (of a file: status and Content-Range as for the
                                      // range asked) names Content-Encoding: gzip and carries gzip that
                                      // inflates to this many zero bytes (whole MiB), whatever the
                                      // request's Accept-Encoding says
    std::string headContentEncoding;  // the HEAD of a file names this Content-Encoding
    bool closeAtOnce = false;         // the connection is reset before any answer
    bool honestShort206 = false;      // a range GET answers 206 with a Content-Range naming the first
                                      // half of the range and a body of exactly that half
    // Answers that never end in time.
    long long dripLength = 0;  // an API answer names this Content-Length, then sends one blank every
                               // 100 ms: never still for long, never done
    // A slow line, statuses without a body and codings nobody asked for.
    int sharedRateBytesPerSec = 0;     // every body sent under this switch (of any target) goes over one
                                       // line of this many bytes a second, shared by all connections at
                                       // once, each getting its turn in small blocks (0: none)
    int emptyRangeStatus = 0;          // every range GET answers this status with Content-Length: 0
    int gzipTransferRanges = 0;        // every Nth range GET of the target (the Nth, 2Nth, ...) answers
                                       // 206 with the range's Content-Range and "Transfer-Encoding: gzip,
                                       // chunked": its body is the gzip of the range
    std::string headTransferEncoding;  // the HEAD of a file names this Transfer-Encoding
    // A server under load, and servers that take fewer requests at once than asked.
    std::string retryAfter;   // a 503 or 429 this fault answers names this Retry-After (seconds or an
                              // HTTP date; empty: none)
    int busyFirstMs = 0;      // range GETs that arrive within this many ms of the target's first range GET
                              // (since the fault was set) answer 503 without a body
    int busyFirstHeads = 0;   // the first N HEADs of the target answer 503
    int limitRanges = 0;      // a range GET that arrives while this many of the target are being answered
                              // (until their body ends) answers 503 at once with a short HTML page, as
                              // a per-client connection limit does (nginx's limit_conn)
    int holdBeyond = 0;       // at most this many range answers of the target are made at once; the other
                              // range GETs wait unanswered for their turn, in order of arrival (one whose
                              // client has gone gives its turn up)
    int pauseRangesMs = 0;    // every range GET waits this long before its answer
    int short206Bytes = 0;    // a range answer holds at most this many bytes; its Content-Range says so
    int cutAnswersAfter = 0;  // every range answer longer than this ends after this many bytes, the
                              // connection closed
    int rateRange = 0;        // with rateBytesPerSec: only the Nth range GET of the target (from 1, counted
                              // since the fault was set) is sent slowly
};

// A range answer that the server cut (Fault::cutFirstAnswer).
struct CutAnswer {
    long long first = 0;  // the range asked for
    long long last = 0;
    long long sent = 0;  // bytes of its body handed to the connection before the cut
};

// The download region list answered by "/api/1/download/regions".
struct Region {
    std::string code;
    std::string name;
};

class Server {
public:
    // root: the folder whose files are served. The default data-index record points
    // at root/data.index; the demo user is not added here (see addUser).
    explicit Server(const std::string& root);
    ~Server();  // stops

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start(int port = 0);  // binds 127.0.0.1; 0 picks a free port; returns once listening
    void stop();
    bool isRunning() const;
    int port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:PORT" (the API base = "server/address")
    std::string fileUrl(const std::string& relativePath) const;  // URL of a served file
    std::string root() const;

    // Users and sessions. preferredRegion defaults to the first region ("EU").
    void addUser(const std::string& name, const std::string& password, int userId, const std::string& firstName = "",
                 const std::string& lastName = "");
    void setPreferredRegion(const std::string& userName, const std::string& region);
    std::string issueToken(
        const std::string& userName);  // a valid token without a login request (tests); "" for an unknown user
    void revokeTokens();               // every issued token becomes unknown

    // Faults. target: the request path without query, e.g. "/API/1/token" or
    // "/packages/x.zip"; a target ending in "*" matches every path with that prefix
    // (e.g. "/api/1/download/*" for the download-address request, whose path holds
    // the token). An exact target wins over a prefix one.
    void setFault(const std::string& target, const Fault& fault);
    void clearFaults();
    // Reads a scenario file: {"faults": [{"target": "/x", "status": 500, ...}, ...]}
    // (a bare array of fault objects also works; field names as in Fault).
    // Optional top-level keys: "cycle" {"cycle", "description", "effective", "end",
    // "internalId"}, "downloadUrl". Returns false and fills error when unreadable.
    bool loadScenario(const std::string& path, std::string* error = nullptr);

    // Answers of the API.
    void setCycle(int cycle, const std::string& description = "", const std::string& effective = "",
                  const std::string& end = "", const std::string& internalId = "");  // current cycle answer
    void setDataIndexRecord(const std::string& id, const std::string& version, const std::string& url,
                            const std::string& comments = "");
    // What the download-address request answers for every file name. When not set,
    // the answer is the URL given by setPackageUrl for the asked "filename", else the
    // served file "packages/<filename>" or "<filename>" under the root when it
    // exists, else 404 {"error": ...}.
    void setDownloadUrl(const std::string& url);
    void setPackageUrl(const std::string& filename, const std::string& url);
    void setRegions(const std::vector<Region>& regions);

    // Every body received by "/api/1/statistics/download", in order.
    std::vector<std::string> statisticsUploads() const;

    // One JSON text per request, in order of arrival: {"method", "path", "query",
    // "headers": {"Range", "If-Range", "User-Agent", "Content-Type", "Accept-Encoding"}
    // (those present),
    // "body", "port", "answered"}; "port" is the client's port, which names the
    // connection; "answered" is true once the server has made its answer, body included
    // (to a client that may have gone meanwhile), and stays false for one still being
    // made or a connection the server ended without an answer.
    std::vector<std::string> accessLog() const;
    void clearAccessLog();  // also starts peakRangesInFlight() afresh
    // The most range GETs of served files that were being answered at one time (from
    // their arrival until their answer was made, stalls included), counting those
    // that arrived since the access log was last cleared.
    int peakRangesInFlight() const;
    // The answers cut since the access log was last cleared, in order.
    std::vector<CutAnswer> cutAnswers() const;
    // The answers with status 503 or 429 made since the access log was last cleared.
    int busyAnswers() const;
    // Also append each line to this file; there the value of "user_password" is masked.
    void setAccessLogFile(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace standin
