/*
 * Drives the probe against in-process loopback servers whose handlers script one exchange each,
 * then checks the status or failure text that comes back, the request heads the server recorded
 * and, where a limit matters, the time taken. Handlers run beside the test while dohStatus blocks,
 * so what they share with it (a Seen, a counter, a PKI) is declared before the server and outlives
 * it. Cases that pass a bundle are independent of proxy variables; those that pass none fix the
 * environment with ScopedEnv first. Two tests need special surroundings, a child process without
 * free descriptors and a small stack, and skip themselves where these can't be had. The remaining
 * tests check the pure text helpers without a network.
 */
#include "probes/doh_probe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "report/output.hpp"
#include "testing/child_run.hpp"
#include "testing/loopback_server.hpp"
#include "testing/scoped_env.hpp"
#include "testing/small_stack.hpp"

namespace {

using namespace testkit;
using std::chrono::milliseconds;

// Given as the bundle where only its transport matters (plain HTTP).
const CertPool kAnyBundle;

// Answers each connection's request with response, then closes it.
LoopbackServer::Handler answer(std::string response, Seen* seen = nullptr) {
  // The response is copied into the handler, but seen is a bare pointer: the Seen must outlive the
  // server. The request is read before the answer is written because closing a socket with unread
  // input makes Linux send a reset, which could cost the client the response.
  return [response, seen](Conn& c) {
    std::string head = readRequestHead(c);
    if (seen) seen->add(head);
    writeAll(c, response);
  };
}

// Content-Length has to match the two bytes of "{}"; change them together.
std::string okResponse() { return "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"; }

// The server's URL with 0.0.0.0 for its address: not a loopback address to
// the proxy rules, which never send loopback requests through a proxy, while
// Linux delivers a connection to it on this machine.
std::string unlooped(const LoopbackServer& server) { return "http://0.0.0.0:" + std::to_string(server.port()); }

// Changes the overall limit alone; the handshake limit and the redirect count keep their built-in
// values unless a test sets them afterwards.
DohLimits overall(milliseconds limit) {
  DohLimits limits;
  limits.overall = limit;
  return limits;
}

// Reads the client hello, then does what then says.
LoopbackServer::Handler afterTheHello(std::function<void(Conn&)> then) {
  // One read of up to 4096 bytes, waiting at most five seconds, stands for the hello; its content
  // is not checked. It ensures that the client has begun its handshake before then acts.
  return [then](Conn& c) {
    char buf[4096];
    readSome(c, buf, sizeof buf, Clock::now() + std::chrono::seconds(5));
    then(c);
  };
}

}  // namespace

TEST(DohStatus, SendsTheJsonQueryWithTheAcceptHeader) {
  Seen seen;
  LoopbackServer server(answer(okResponse(), &seen));
  Result<std::string> got = dohStatus(server.url() + "/dns-query", &kAnyBundle);
  ASSERT_TRUE(got) << got.error().text;
  auto heads = seen.all();
  // An assertion rather than an expectation, since heads[0] below would be out of range if no
  // request had arrived.
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_TRUE(heads[0].starts_with("GET /dns-query?name=example.com&type=A HTTP/1.1\r\n")) << heads[0];
  EXPECT_NE(heads[0].find("\r\nAccept: application/dns-json\r\n"), std::string::npos) << heads[0];
}

TEST(DohStatus, ReportsTheFinalStatusWhateverItIs) {
  // Each head stops short of its closing blank line, which the loop adds together with
  // "Connection: close". In the 103 case the informational head carries its own blank line, so the
  // addition completes the 204 head. "HTTP/1.0 200" has no length, and its empty body ends when
  // the connection closes.
  struct Case {
    std::string head;
    std::string want;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", "200 OK"},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n", "404 Not Found"},
      {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n", "500 Internal Server Error"},
      {"HTTP/1.1 418 I'm a teapot\r\nContent-Length: 0\r\n", "418 I'm a teapot"},  // the server's phrase
      {"HTTP/1.1 200 Alles gut\r\nContent-Length: 0\r\n", "200 Alles gut"},
      {"HTTP/1.0 200\r\n", "200"},
      // Informational heads come before the final one.
      {"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 204 No Content\r\n", "204 No Content"},
      // Not a redirect that is followed: no Location, or not a redirect code.
      {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n", "302 Found"},
      {"HTTP/1.1 300 Multiple Choices\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n", "300 Multiple Choices"},
  };
  for (const Case& c : cases) {
    LoopbackServer server(answer(c.head + "Connection: close\r\n\r\n"));
    Result<std::string> got = dohStatus(server.url() + "/dns-query", &kAnyBundle);
    ASSERT_TRUE(got) << c.head << ": " << got.error().text;
    EXPECT_EQ(*got, c.want) << c.head;
  }
}

// Redirects /dns-query -> /hop/1 -> ... -> /hop/total, which answers 200,
// with every redirect code and relative and absolute locations in turn.
LoopbackServer::Handler redirectChain(int total, Seen* seen) {
  // A handler keeps no count between connections: the hop number is read back from the path of
  // each request. Seen must not be null here, unlike in answer.
  return [total, seen](Conn& c) {
    std::string head = readRequestHead(c);
    seen->add(head);
    int hop = 0;
    // "/hop/" counts only when it stands in the request line. For "GET /hop/3 HTTP/1.1" it is
    // found at 4, and atoi starts at 4 + 5 = 9, reads 3 and stops at the space. The first request,
    // /dns-query, has no such part and stays hop 0.
    std::size_t at = head.find("/hop/");
    if (at != std::string::npos && at < head.find("\r\n")) hop = std::atoi(head.c_str() + at + 5);
    if (hop >= total) {
      writeAll(c, okResponse());
      return;
    }
    // Codes repeat every five hops and location forms every two, so ten redirects pair each code
    // with both forms: 301 is sent at hop 0 with a relative location and at hop 5 with an absolute
    // one.
    static const char* const kCodes[] = {"301 Moved Permanently", "302 Found", "303 See Other",
                                         "307 Temporary Redirect", "308 Permanent Redirect"};
    // The local address of the accepted socket carries the server's own port, so the handler can
    // build an absolute URL without a reference to the server, which does not exist yet when the
    // handler is made.
    sockaddr_in self{};
    socklen_t len = sizeof self;
    ::getsockname(c.fd, reinterpret_cast<sockaddr*>(&self), &len);
    std::string next = "/hop/" + std::to_string(hop + 1);
    if (hop % 2 == 1) next = "http://127.0.0.1:" + std::to_string(ntohs(self.sin_port)) + next;
    writeAll(c, std::string("HTTP/1.1 ") + kCodes[hop % 5] + "\r\nLocation: " + next +
                    "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
  };
}

TEST(DohStatus, FollowsTenRedirectsAndFailsOnTheEleventh) {
  {
    // /dns-query and /hop/1 to /hop/9 are redirected, which makes ten, and /hop/10 answers 200:
    // eleven requests in all. The last one is checked for the Accept header, which has to survive
    // every hop.
    Seen seen;
    LoopbackServer server(redirectChain(10, &seen), 20);
    Result<std::string> got = dohStatus(server.url() + "/dns-query", &kAnyBundle);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, "200 OK");
    EXPECT_EQ(seen.all().size(), 11u);
    EXPECT_NE(seen.all().back().find("\r\nAccept: application/dns-json\r\n"), std::string::npos);
  }
  {
    // With a total of 11, /hop/10 redirects as well. The requests seen are therefore still
    // /dns-query and /hop/1 to /hop/10, and it is the answer to the last of them that exceeds the
    // limit.
    Seen seen;
    LoopbackServer server(redirectChain(11, &seen), 20);
    Result<std::string> got = dohStatus(server.url() + "/dns-query", &kAnyBundle);
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().text, "stopped after 10 redirects");
    EXPECT_EQ(seen.all().size(), 11u);  // the eleventh redirect is not followed
  }
}

TEST(DohStatus, ARedirectThatLeadsNowhereIsAFailureNotItsStatus) {
  // The redirect itself arrives intact, but its target refuses the connection. As no final
  // response came, the 302 must not be passed off as the outcome.
  LoopbackServer server(answer("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(closedPort()) +
                               "/x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
  Result<std::string> got = dohStatus(server.url() + "/dns-query", &kAnyBundle);
  ASSERT_FALSE(got) << *got;
  EXPECT_EQ(got.error().text.find("302"), std::string::npos) << got.error().text;
}

// Closes the connection with a reset instead of an orderly end.
void resetConnection(Conn& c) {
  // Linger switched on with a zero time makes the closing of the descriptor send a reset instead
  // of an orderly end. Shutting down the read side sends nothing to the peer on Linux.
  linger hard{1, 0};
  ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::shutdown(c.fd, SHUT_RD);
}

// Answers /target with 200 OK and any other request with a 302 to it (a
// relative one), whose body then goes as body has it.
LoopbackServer::Handler redirectToTarget(std::function<void(Conn&)> body, Seen* seen) {
  return [body, seen](Conn& c) {
    std::string head = readRequestHead(c);
    seen->add(head);
    // The space after /target makes the whole path match, so a query carried over from the first
    // request would not count as the target and would be redirected again.
    if (head.starts_with("GET /target ")) {
      writeAll(c, okResponse());
      return;
    }
    body(c);
  };
}

TEST(DohStatus, ARedirectIsFollowedOnceItsHeadHasArrivedWhateverBecomesOfItsBody) {
  // Without the blank line, so that each case can add its own framing header before ending the
  // head.
  const std::string head = "HTTP/1.1 302 Found\r\nLocation: /target\r\n";
  struct Case {
    const char* name;
    std::function<void(Conn&)> body;
  } cases[] = {
      {"cut short", [&](Conn& c) { writeAll(c, head + "Content-Length: 100\r\n\r\n0123456789"); }},
      {"reset after the head", [&](Conn& c) {
         // The pause lets the client take in the head before the reset arrives; a reset may
         // discard data that was received but not yet read, and the redirect would be lost with
         // it.
         writeAll(c, head + "Content-Length: 100\r\n\r\n");
         ::usleep(100000);
         resetConnection(c);
       }},
      {"never ends", [&](Conn& c) {
         // No length is given, so the body lasts as long as the connection. The loop ends when a
         // write fails, which happens once the client has hung up; a client that read to the end
         // would run into the overall limit.
         writeAll(c, head + "Connection: close\r\n\r\n");
         const std::string chunk(512, 'x');
         while (writeAll(c, chunk)) ::usleep(1000);
       }},
      {"announced longer than is read, never sent", [&](Conn& c) {
         // The announced length makes the difference: a body said to be 1000000 bytes long is not
         // waited for, whereas the next test announces 100 bytes and expects the client to wait
         // for them.
         writeAll(c, head + "Content-Length: 1000000\r\n\r\n");
         holdOpen(c);
       }},
  };
  for (Case& c : cases) {
    Seen seen;
    LoopbackServer server(redirectToTarget(c.body, &seen), 2);
    auto start = Clock::now();
    // The limit of five seconds lies above the four seconds allowed below, so a client that got
    // away from the body only by timing out would not pass.
    Result<std::string> got = dohStatus(server.url() + "/dns-query", &kAnyBundle, overall(milliseconds(5000)));
    ASSERT_TRUE(got) << c.name << ": " << got.error().text;
    EXPECT_EQ(*got, "200 OK") << c.name;
    EXPECT_LT(secondsSince(start), 4.0) << c.name;  // not at the overall limit
    auto heads = seen.all();
    // Exactly two requests: the original and the target. More would mean that the first was
    // repeated after its body broke off.
    ASSERT_EQ(heads.size(), 2u) << c.name;
    EXPECT_TRUE(heads[1].starts_with("GET /target HTTP/1.1\r\n")) << c.name << ": " << heads[1];
  }
}

TEST(DohStatus, ARedirectWhoseShortBodyStallsEndsAtTheOverallLimit) {
  // The core's client reads a short body before it follows: the limit comes first.
  Seen seen;
  // Ten of the 100 announced bytes are sent, then the connection stays open. The failure has to be
  // the time limit's and not "302 Found", because a redirect that was to be followed is not a
  // final response.
  LoopbackServer server(redirectToTarget([](Conn& c) {
    writeAll(c, "HTTP/1.1 302 Found\r\nLocation: /target\r\nContent-Length: 100\r\n\r\n0123456789");
    holdOpen(c);
  }, &seen), 2);
  Result<std::string> got = dohStatus(server.url() + "/dns-query", &kAnyBundle, overall(milliseconds(1500)));
  ASSERT_FALSE(got) << *got;
  EXPECT_TRUE(got.error().text.starts_with("Operation timed out after ")) << got.error().text;
  EXPECT_TRUE(got.error().text.ends_with(" milliseconds: overall limit of 1500 ms reached")) << got.error().text;
}

TEST(DohStatus, NoResponseIsAFailure) {
  struct Case {
    const char* name;
    LoopbackServer::Handler handler;
  } cases[] = {
      {"closes at once", [](Conn&) {}},
      {"answers garbage", answer("garbage\r\n\r\n")},
      {"head never ends", [](Conn& c) {
         // The status line arrives but the blank line that ends the head does not. That is no
         // response yet, unlike a complete head with a stalled body, which does give its status.
         readRequestHead(c);
         writeAll(c, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n");
         holdOpen(c);
       }},
  };
  for (Case& c : cases) {
    LoopbackServer server(c.handler);
    Result<std::string> got = dohStatus(server.url() + "/dns-query", &kAnyBundle, overall(milliseconds(1500)));
    EXPECT_FALSE(got) << c.name << ": " << *got;
  }
  // Here no server listens at all, so the connection attempt itself is refused.
  Result<std::string> refused =
      dohStatus("http://127.0.0.1:" + std::to_string(closedPort()) + "/dns-query", &kAnyBundle);
  EXPECT_FALSE(refused);
}

TEST(DohStatus, AHeaderLineLongerThanTheClientReadsIsNamedNotMemory) {
  // 150 << 10 is 153600 bytes of padding, well above the 102400 (100 * 1024) at which the client
  // gives up on a header line. The failure must name that limit, although the status line before
  // it was in order.
  LoopbackServer server(answer("HTTP/1.1 200 OK\r\nX-Padding: " + std::string(150 << 10, 'x') +
                               "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"));
  Result<std::string> got = dohStatus(server.url() + "/dns-query", &kAnyBundle);
  ASSERT_FALSE(got) << *got;
  EXPECT_EQ(got.error().text, "server response header line exceeded 102400 bytes; aborted");
}

TEST(DohStatus, ServerThatNeverAnswersFailsAtTheLimit) {
  LoopbackServer server([](Conn& c) { holdOpen(c); });
  auto start = Clock::now();
  Result<std::string> got = dohStatus(server.url() + "/dns-query", &kAnyBundle, overall(milliseconds(1500)));
  double seconds = secondsSince(start);
  ASSERT_FALSE(got) << *got;
  // The lower bound sits 100 ms under the limit as slack for timer rounding. An earlier end would
  // mean that something other than the limit stopped the transfer.
  EXPECT_GE(seconds, 1.4);
  EXPECT_LT(seconds, 5.0);
}

TEST(DohStatus, ServerThatNeverAnswersFailsAtTwelveSecondsByDefault) {
  LoopbackServer server([](Conn& c) { holdOpen(c); });
  auto start = Clock::now();
  // No limits are passed, so this is the built-in value at work. The bounds of 11.9 and 16 seconds
  // are tied to it and must move with it; the test takes those twelve seconds to run.
  Result<std::string> got = dohStatus(server.url() + "/dns-query", &kAnyBundle);
  double seconds = secondsSince(start);
  ASSERT_FALSE(got) << *got;
  EXPECT_GE(seconds, 11.9);
  EXPECT_LT(seconds, 16.0);
}

// Answers every request, after delay, with a redirect to another one.
LoopbackServer::Handler slowEndlessRedirects(milliseconds delay) {
  // The location is relative, so each following request comes back to this same server and waits
  // out the delay again.
  return [delay](Conn& c) {
    readRequestHead(c);
    std::this_thread::sleep_for(delay);
    writeAll(c, "HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  };
}

TEST(DohStatus, TheOverallLimitIsNamedWithTheWholeTimeWhicheverRequestItEnds) {
  struct Case {
    const char* name;
    LoopbackServer::Handler handler;
  } cases[] = {
      {"first request", [](Conn& c) { holdOpen(c); }},
      {"fourth request, after three slow redirects", slowEndlessRedirects(milliseconds(400))},
  };
  for (Case& c : cases) {
    LoopbackServer server(c.handler, 10);
    Result<std::string> got = dohStatus(server.url() + "/dns-query", &kAnyBundle, overall(milliseconds(1500)));
    ASSERT_FALSE(got) << c.name << ": " << *got;
    const std::string& text = got.error().text;
    // Stays -1 when the text has another form, so the range checks below then fail and print the
    // text.
    long long millis = -1;
    std::sscanf(text.c_str(), "Operation timed out after %lld milliseconds", &millis);
    // Three redirects of 400 ms put the start of the fourth request at about 1200 ms, and the
    // limit cuts it off some 300 ms later. The text must give the whole 1500 ms or more, not the
    // 300 ms of the request that happened to be running.
    EXPECT_GE(millis, 1500) << c.name << ": " << text;
    EXPECT_LT(millis, 5000) << c.name << ": " << text;
    EXPECT_TRUE(text.ends_with(" milliseconds: overall limit of 1500 ms reached")) << c.name << ": " << text;
  }
}

// Without a bundle the system trust store is loaded and handed to each new
// TLS connection before its handshake; under an emulator that alone can take
// seconds, so these tests give the overall limit room and read the time of
// the handshake itself from the failure.

TEST(DohStatus, WithoutABundleEachTlsHandshakeHasItsOwnLimit) {
  // A null bundle makes the probe consult the proxy variables, so whatever the surrounding
  // environment sets has to be out of the way.
  ScopedEnv env(noProxies());
  LoopbackServer server([](Conn& c) { holdOpen(c); });  // never answers the client hello
  DohLimits limits = overall(milliseconds(30000));
  limits.tlsHandshake = milliseconds(1000);
  auto start = Clock::now();
  Result<std::string> got = dohStatus(server.url("https") + "/dns-query", nullptr, limits);
  double seconds = secondsSince(start);
  ASSERT_FALSE(got) << *got;
  long long millis = -1;
  std::sscanf(got.error().text.c_str(), "TLS handshake timed out after %lld milliseconds", &millis);
  EXPECT_GE(millis, 1000) << got.error().text;
  EXPECT_LT(millis, 3000) << got.error().text;
  // Below the overall limit of 30 seconds, so it was the handshake limit that ended the run. The
  // bound is wide because loading the trust store counts here, but not in the milliseconds read
  // from the text.
  EXPECT_LT(seconds, 25.0);
}

TEST(DohStatus, TheHandshakeLimitEndsTheHandshakeOnTime) {
  // A server that trickles its answer, a byte every 900 ms: the limit ends
  // the handshake when it is reached, not when the next byte or libcurl's
  // once-a-second look comes.
  ScopedEnv env(noProxies());
  LoopbackServer server(afterTheHello([](Conn& c) {
    // The length 9 is given explicitly because the bytes include zeros, at which a string built
    // from the pointer alone would end.
    const std::string record("\x16\x03\x03\x40\x00\x02\x00\x3f\xfc", 9);  // a long server hello, begun
    for (char byte : record) {
      if (!writeAll(c, std::string_view(&byte, 1))) return;
      // 18 naps of 50 ms make the 900 ms between bytes, cut up so that a stopping server is
      // noticed within one nap. A failed write, once the client has left, ends the handler too.
      for (int i = 0; i < 18 && !c.stop->load(); ++i) ::usleep(50000);
    }
  }));
  DohLimits limits = overall(milliseconds(30000));
  limits.tlsHandshake = milliseconds(1000);
  Result<std::string> got = dohStatus(server.url("https") + "/dns-query", nullptr, limits);
  ASSERT_FALSE(got) << *got;
  long long millis = -1;
  std::sscanf(got.error().text.c_str(), "TLS handshake timed out after %lld milliseconds", &millis);
  EXPECT_GE(millis, 1000) << got.error().text;
  // Bytes go out at about 0, 900 and 1800 ms after the hello. A client that checked its limit of
  // 1000 ms only when data arrived would report some 1800 ms, and one that looked once a second
  // could be late by as much; 1300 rules out both.
  EXPECT_LT(millis, 1300) << got.error().text;
}

TEST(DohStatus, TheHandshakeLimitLeavesOutWhatComesBeforeTheHandshake) {
  // A proxy that opens its tunnel only after more than the handshake limit,
  // then is the TLS server at the tunnel's end itself.
  TestPki pki = makePki("resolver.test");
  Seen seen;
  LoopbackServer proxy([&](Conn& c) {
    seen.add(readRequestHead(c));
    // Longer than the handshake limit of 1000 ms set below. If that limit counted from the start
    // of the connection, it would strike before the tunnel opened.
    std::this_thread::sleep_for(milliseconds(1500));
    writeAll(c, "HTTP/1.1 200 Connection established\r\n\r\n");
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate(ctx.get(), pki.server.get());
    SSL_CTX_use_PrivateKey(ctx.get(), pki.serverKey.get());
    SSL* ssl = SSL_new(ctx.get());
    // SSL_set_fd does not hand over the descriptor: SSL_free leaves it open, and it stays with the
    // connection.
    SSL_set_fd(ssl, c.fd);
    // The result is ignored because the client is expected to turn the certificate down. A failed
    // handshake leaves entries in this thread's OpenSSL error queue, which are cleared so that
    // later calls on the thread do not find them.
    SSL_accept(ssl);
    SSL_free(ssl);
    ERR_clear_error();
  });
  auto env = noProxies();
  env["HTTPS_PROXY"] = proxy.url();
  ScopedEnv scoped(env);
  DohLimits limits = overall(milliseconds(30000));
  limits.tlsHandshake = milliseconds(1000);
  const std::string target = "0.0.0.0:" + std::to_string(closedPort());
  auto start = Clock::now();
  Result<std::string> got = dohStatus("https://" + target + "/dns-query", nullptr, limits);
  double seconds = secondsSince(start);
  // The system trust store lacks the test CA: the handshake fails on the
  // certificate once the tunnel is open, not on a time limit before.
  ASSERT_FALSE(got) << *got;
  EXPECT_EQ(got.error().text.find("timed out"), std::string::npos) << got.error().text;
  EXPECT_GE(seconds, 1.4);
  auto heads = seen.all();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_TRUE(heads[0].starts_with("CONNECT " + target + " HTTP/1.1\r\n")) << heads[0];
}

TEST(DohStatus, BodyThatStallsOrNeverEndsStillGivesTheStatus) {
  // Atomic because the server's side adds to it while the test runs. It is declared before the
  // servers, whose handler refers to it.
  std::atomic<long long> sent{0};
  struct Case {
    const char* name;
    LoopbackServer::Handler handler;
  } cases[] = {
      {"stalls after the head", [](Conn& c) {
         readRequestHead(c);
         writeAll(c, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{\"Status\":");
         holdOpen(c);
       }},
      {"endless body", [&sent](Conn& c) {
         // The counter grows only after a complete write of 65536 bytes. The loop ends when the
         // client closes at its limit and a write fails.
         readRequestHead(c);
         writeAll(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
         const std::string chunk(65536, 'x');
         while (writeAll(c, chunk)) sent += static_cast<long long>(chunk.size());
       }},
  };
  for (Case& c : cases) {
    LoopbackServer server(c.handler);
    auto start = Clock::now();
    Result<std::string> got = dohStatus(server.url() + "/dns-query", &kAnyBundle, overall(milliseconds(1500)));
    double seconds = secondsSince(start);
    // The complete head settles the outcome: reaching the limit in the body is a success here,
    // whereas the same limit before the head is complete is a failure.
    ASSERT_TRUE(got) << c.name << ": " << got.error().text;
    EXPECT_EQ(*got, "200 OK") << c.name;
    EXPECT_GE(seconds, 1.4) << c.name;  // the body was read until the limit
    EXPECT_LT(seconds, 5.0) << c.name;
  }
  EXPECT_GT(sent.load(), 1 << 20);  // the endless body really streamed
}

TEST(DohStatus, WithABundleOnlyItsCertificatesAreTrusted) {
  // Both are made for the same server name, so the second differs by its CA, and the refusal
  // further down comes from trust and not from the name.
  TestPki pki = makePki("resolver.test");
  TestPki other = makePki("resolver.test", "Other Test CA");
  {
    LoopbackServer server(answer(okResponse()), 1, &pki);
    Result<std::string> got = dohStatus(server.url("https") + "/dns-query", &pki.caPool);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, "200 OK");
  }
  {
    LoopbackServer server(answer(okResponse()), 1, &pki);
    Result<std::string> got = dohStatus(server.url("https") + "/dns-query", &other.caPool);
    ASSERT_FALSE(got) << *got;
    EXPECT_NE(got.error().text.find("certificate"), std::string::npos) << got.error().text;
  }
  {
    // Without a bundle the system trust store decides, and it lacks the test CA.
    ScopedEnv env(noProxies());
    LoopbackServer server(answer(okResponse()), 1, &pki);
    Result<std::string> got = dohStatus(server.url("https") + "/dns-query", nullptr);
    EXPECT_FALSE(got) << *got;
  }
}

TEST(DohStatus, AHandshakeThatMeetsNoTlsServerSaysWhatItMet) {
  // The texts the core gives for the same servers.
  TestPki pki = makePki("resolver.test");
  // In the cases built with afterTheHello the hello is read before the server writes or closes.
  // Closing with the hello unread would reset the connection, and the client would report that
  // instead of EOF.
  struct Case {
    const char* name;
    LoopbackServer::Handler handler;
    std::string want;
  } cases[] = {
      {"plain HTTP", answerGarbage, "http: server gave HTTP response to HTTPS client"},
      {"other bytes", afterTheHello([](Conn& c) { writeAll(c, "SSH-2.0-OpenSSH_9.2\r\n"); }),
       "tls handshake: first record does not look like a TLS handshake"},
      {"closed", afterTheHello([](Conn&) {}), "tls handshake: EOF"},
  };
  for (Case& c : cases) {
    LoopbackServer server(c.handler);
    auto start = Clock::now();
    Result<std::string> got = dohStatus(server.url("https") + "/dns-query", &pki.caPool);
    ASSERT_FALSE(got) << c.name << ": " << *got;
    EXPECT_EQ(got.error().text, c.want) << c.name;
    EXPECT_LT(secondsSince(start), 5.0) << c.name;
  }
}

TEST(DohStatus, TheOverallLimitSaysWhetherTheTlsHandshakeWasUnderWay) {
  TestPki pki = makePki("resolver.test");
  LoopbackServer silent([](Conn& c) { holdOpen(c); });  // never answers the client hello
  FullListener dropping;                                 // never answers the connection attempt
  struct Case {
    std::string url;
    std::string doing;
  } cases[] = {
      {silent.url("https"), "TLS handshake"},
      {"https://127.0.0.1:" + std::to_string(dropping.port()), "Connection"},
  };
  for (const Case& c : cases) {
    // With a bundle the separate handshake limit does not apply, so the overall limit ends both
    // cases. The first word of the text then depends on how far the connection had come:
    // established but without a server hello, or not established.
    Result<std::string> got = dohStatus(c.url + "/dns-query", &pki.caPool, overall(milliseconds(1500)));
    ASSERT_FALSE(got) << c.doing << ": " << *got;
    EXPECT_TRUE(got.error().text.starts_with(c.doing + " timed out after ")) << got.error().text;
    EXPECT_TRUE(got.error().text.ends_with(" milliseconds: overall limit of 1500 ms reached")) << got.error().text;
  }
}

TEST(DohStatus, ProxyVariablesAreIgnoredWithABundleAndUsedWithout) {
  LoopbackServer target(answer(okResponse()));
  Seen proxied;
  // The status 203 appears nowhere else in the exchange, so the result alone tells whether the
  // proxy or the target answered.
  LoopbackServer proxy(answer("HTTP/1.1 203 Via Proxy\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", &proxied));
  const std::string dead = "http://127.0.0.1:" + std::to_string(closedPort());
  {
    auto env = noProxies();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      env[name] = dead;
    }
    ScopedEnv scoped(env);
    Result<std::string> got = dohStatus(unlooped(target) + "/dns-query", &kAnyBundle);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, "200 OK");
  }
  {
    auto env = noProxies();
    env["http_proxy"] = proxy.url();
    ScopedEnv scoped(env);
    Result<std::string> got = dohStatus(unlooped(target) + "/dns-query", nullptr);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, "203 Via Proxy");
    auto heads = proxied.all();
    ASSERT_EQ(heads.size(), 1u);
    // A proxy for plain HTTP gets the whole URL in the request line, where a server addressed
    // directly gets the path.
    EXPECT_TRUE(heads[0].starts_with("GET " + unlooped(target) + "/dns-query?name=example.com&type=A HTTP/1.1\r\n"))
        << heads[0];
  }
}

TEST(DohStatus, WithoutABundleEachRequestTakesTheProxyTheCoreWould) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(closedPort());
  {
    // Variables the core does not read, and the https one for an http URL, change nothing.
    LoopbackServer target(answer(okResponse()));
    auto env = noProxies();
    env["ALL_PROXY"] = env["all_proxy"] = env["HTTPS_PROXY"] = dead;
    ScopedEnv scoped(env);
    Result<std::string> got = dohStatus(unlooped(target) + "/dns-query", nullptr);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, "200 OK");
  }
  {
    // The first request is excluded from the proxy; the one after its redirect is not.
    Seen proxied;
    LoopbackServer proxy(answer("HTTP/1.1 203 Via Proxy\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", &proxied));
    LoopbackServer elsewhere(answer(okResponse()));
    const std::string next = unlooped(elsewhere) + "/next";
    LoopbackServer first(answer("HTTP/1.1 302 Found\r\nLocation: " + next +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    auto env = noProxies();
    // libcurl on its own ignores the upper-case HTTP_PROXY, so this passes only if the probe picks
    // the proxy itself, and does so anew for each request.
    env["HTTP_PROXY"] = proxy.url();
    env["NO_PROXY"] = "0.0.0.0:" + std::to_string(first.port());
    ScopedEnv scoped(env);
    Result<std::string> got = dohStatus(unlooped(first) + "/dns-query", nullptr);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, "203 Via Proxy");
    EXPECT_EQ(first.accepted(), 1);
    auto heads = proxied.all();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_TRUE(heads[0].starts_with("GET " + next + " HTTP/1.1\r\n")) << heads[0];
  }
}

TEST(WithSystemReason, AddsTheSystemsReasonWhereLibcurlsTextLacksIt) {
  const std::string notConnected = "Failed to connect to 1.1.1.1 port 443 after 0 ms: Couldn't connect to server";
  const std::string notResolved = "Could not resolve host: one.one.one.one";
  // The addition is ": ", the call with another ": " if it has a name, then the reason in lower
  // case. An error number of 0 adds nothing, even with a call named. The comparison with the text
  // ignores case: "connection refused" is found in "Connection refused" and not added twice.
  struct Case {
    std::string text;
    SystemCause cause;
    std::string want;
  } cases[] = {
      {notConnected, {"connect", ENETUNREACH}, notConnected + ": connect: network is unreachable"},
      {notConnected, {"socket", EMFILE}, notConnected + ": socket: too many open files"},
      {notResolved, {"", EMFILE}, notResolved + ": too many open files"},
      {"getaddrinfo() thread failed to start", {"", EMFILE}, "getaddrinfo() thread failed to start: too many open files"},
      // No reason known.
      {notConnected, {"connect", 0}, notConnected},
      {notResolved, {}, notResolved},
      // The text gives the reason already, in libcurl's capitals.
      {"Send failure: Connection reset by peer", {"connect", ECONNRESET}, "Send failure: Connection reset by peer"},
      {"Failed to connect to h port 1 after 2 ms: Connection refused", {"connect", ECONNREFUSED},
       "Failed to connect to h port 1 after 2 ms: Connection refused"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(withSystemReason(c.text, c.cause), c.want) << c.text << " / " << c.cause.call << " " << c.cause.err;
  }
}

TEST(DohStatus, AConnectionThatCannotBeMadeNamesTheSystemsReason) {
  const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/dns-query";
  Result<std::string> got = dohStatus(url, &kAnyBundle);
  ASSERT_FALSE(got) << *got;
  EXPECT_TRUE(got.error().text.starts_with("Failed to connect to 127.0.0.1 port ")) << got.error().text;
  EXPECT_TRUE(got.error().text.ends_with(": connect: connection refused")) << got.error().text;
  // The error number travels beside the text, so a caller can tell the cause without parsing the
  // message.
  EXPECT_EQ(got.error().err, ECONNREFUSED);
}

TEST(DohStatus, WithoutDescriptorsLeftTheFailureSaysSo) {
  // In a child in a network namespace of its own (no name lookup could leave
  // the machine if one began), with the descriptor limit at the lowest free
  // number: no socket can be opened, for the connection nor for a lookup.
  ChildRun run = runInChild([] {
    // Exit code 3 stands for a namespace that could not be had, which the parent turns into a
    // skip; 2 is a failed setup and fails the test.
    if (::unshare(CLONE_NEWNET) != 0) return 3;
    // F_DUPFD from 0 returns the lowest free number, which is freed again at once. The limit is
    // one above the highest number allowed: if 3 is free, a limit of 3 leaves 0 to 2, and the next
    // descriptor opened fails with EMFILE. Standard output is already open and keeps working.
    const int lowest = ::fcntl(STDOUT_FILENO, F_DUPFD, 0);
    if (lowest < 0) return 2;
    ::close(lowest);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowest);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    for (const char* url : {"http://127.0.0.1:9/dns-query", "http://resolver.test/dns-query"}) {
      Result<std::string> got = dohStatus(url, &kAnyBundle, overall(milliseconds(3000)));
      print((got ? "status " + *got : got.error().text) + "\n");
    }
    return 0;
  });
  if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 3) GTEST_SKIP() << "no network namespace of its own";
  ASSERT_EQ(run.status, 0) << childEnd(run.status) << ": " << run.output;
  // The child prints one line for each URL. The first is taken without its line feed; the second
  // keeps it, which is why its expected ending includes one.
  const std::string byAddress = run.output.substr(0, run.output.find('\n'));
  const std::string byName = run.output.substr(byAddress.size() + 1);
  EXPECT_TRUE(byAddress.starts_with("Failed to connect to 127.0.0.1 port 9 ")) << byAddress;
  EXPECT_TRUE(byAddress.ends_with(": socket: too many open files")) << byAddress;
  EXPECT_TRUE(byName.ends_with(": too many open files\n")) << byName;
}

TEST(DohLine, PadsTheLabelAndShowsStatusOrFailure) {
  // The padding counts characters, not bytes: the dotless i in the second label takes two bytes in
  // UTF-8 but one column. The first label is 23 characters with 6 spaces after it, the second 6
  // with 23, so both results start in the same column.
  EXPECT_EQ(dohLine("adresle (bootstrap yok)", std::string("200 OK")),
            "  DoH adresle (bootstrap yok)      200 OK");
  EXPECT_EQ(dohLine("adıyla", std::string("404 Not Found")),
            "  DoH adıyla                       404 Not Found");
  EXPECT_EQ(dohLine("adıyla", Result<std::string>(failure("Could not resolve host: one.one.one.one"))),
            "  DoH adıyla                       HATA Could not resolve host: one.one.one.one");
}

TEST(DohStatus, WithinA64KiBStack) {
  // Over TLS with the bundle: libcurl's frames and OpenSSL's. (The
  // resolver's thread meets the stack limit end to end, e2e/limits.)
  if (!stackSizesHold()) GTEST_SKIP() << "frames are larger in this build";
  TestPki pki = makePki("resolver.test");
  LoopbackServer server(answer(okResponse()), 1, &pki);
  // Replaced by the lambda. If the call on the small stack never got that far, the last check
  // shows "not run" instead of an empty result.
  Result<std::string> got = failure("not run");
  // 64 << 10 is 65536 bytes. The keys and the server are set up before this on the ordinary stack,
  // so the measure covers the probe call and not the test's own preparation.
  EXPECT_TRUE(runsWithinStack(64 << 10, [&] {
    got = dohStatus(server.url("https") + "/dns-query", &pki.caPool);
    return got.has_value();
  }));
  EXPECT_EQ(got ? *got : got.error().text, "200 OK");
}
