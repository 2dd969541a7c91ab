#include "inspect/config_mask.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Case {
  std::string in, want;
};

// The text masked in two pieces, split at every position, and in pieces of
// one byte.
void expectSameInPieces(const std::string& text) {
  const std::string whole = maskCredentials(text);
  for (std::size_t at = 0; at <= text.size(); ++at) {
    CredentialMasker masker;
    std::string out;
    maskPiece(masker, std::string_view(text).substr(0, at), out);
    maskPiece(masker, std::string_view(text).substr(at), out);
    maskEnd(masker, out);
    ASSERT_EQ(out, whole) << "split at " << at << " of " << text;
  }
  CredentialMasker masker;
  std::string out;
  for (char c : text) maskPiece(masker, std::string_view(&c, 1), out);
  maskEnd(masker, out);
  ASSERT_EQ(out, whole) << "byte by byte: " << text;
}

}  // namespace

TEST(MaskCredentials, HidesCredentialValuesAndKeepsEverythingElse) {
  for (const Case& c : std::initializer_list<Case>{
           {R"({"id": "b831381d-6324-4d53-ad4f-8cda48b30811", "level": 0})", R"({"id": "***", "level": 0})"},
           {R"({"password":"p@ss\"word","email":"a@b"})", R"({"password":"***","email":"a@b"})"},
           {"{\n  \"privateKey\" :\t\"abc\",\n  \"publicKey\": \"pub\"\n}\n", "{\n  \"privateKey\" :\t\"***\",\n  \"publicKey\": \"pub\"\n}\n"},
           {R"({"secretKey":"s","preSharedKey":"k","seed":"x","shortId":"ab"})",
            R"({"secretKey":"***","preSharedKey":"***","seed":"***","shortId":"***"})"},
           {R"({"shortIds": ["", "0123", "abcd"], "serverNames": ["a.example"]})",
            R"({"shortIds": ["***", "***", "***"], "serverNames": ["a.example"]})"},
           // only values: a credential name as a value, or inside another string, stays
           {R"({"tag": "id", "note": "the \"id\": \"x\" text", "ids": "y"})",
            R"({"tag": "id", "note": "the \"id\": \"x\" text", "ids": "y"})"},
           // a credential's name that is not a member name, and what follows it
           {R"({"id" "password": "x", "seed", "key" ["y"], "pass": "z"})", R"({"id" "password": "***", "seed", "key" ["y"], "pass": "***"})"},
           // values that are not strings stay
           {R"({"id": 5, "seed": null, "password": {"x": "y"}})", R"({"id": 5, "seed": null, "password": {"x": "y"}})"},
           // nested arrays and objects inside an array value: every string value, not member names
           {R"({"shortIds": [["a"], {"k": "v"}], "after": "z"})", R"({"shortIds": [["***"], {"k": "***"}], "after": "z"})"},
           // comments the core accepts do not confuse the scan
           {"{ \"x\": 1, /* \" */ \"id\": /* \" */ \"u\" # \"\n}", "{ \"x\": 1, /* \" */ \"id\": /* \"****/ \"***\" # \"\n}"},
           {"\"a\": \"//\", \"id\": \"#\", \"b\": \"/*\"", "\"a\": \"//\", \"id\": \"***\", \"b\": \"/*\""},
           {"/*/ \"id\": \"x\" */ 1 / 2", "/*/ \"id\": \"***\" */ 1 / 2"},
           // not JSON at all, and a value cut off at the end of the file
           {"\"id\": \"a\" ,, ]]] \"id\" : \"b", "\"id\": \"***\" ,, ]]] \"id\" : \"***"},
           {"\"shortIds\": [\"a\", \"b", "\"shortIds\": [\"***\", \"***"},
           {"\"shortIds\": [\"a\" /* : */", "\"shortIds\": [\"***\" /* : */"},
           {"", ""},
           {"\"id", "\"id"},
           {"\"id\":", "\"id\":"},
           {"/", "/"},
           {"\"id\": /* \"a*", "\"id\": /* \"***"},
       }) {
    EXPECT_EQ(maskCredentials(c.in), c.want) << c.in;
  }
}

TEST(MaskCredentials, NamesAsTheCoreReadsThem) {
  for (const Case& c : std::initializer_list<Case>{
           // any ASCII case
           {R"({"ID": "a", "Password": "b", "userId": "c", "PRESHAREDKEY": "d", "shortids": ["e"]})",
            R"({"ID": "***", "Password": "***", "userId": "c", "PRESHAREDKEY": "***", "shortids": ["***"]})"},
           // escapes decoded: \u (either case of hex digits), and short escapes that spell nothing
           {R"({"\u0069d": "a", "pre\u0053haredKey": "b", "\u0050\u0041\u0053\u0053": "c", "pass\u0057ord": "d"})",
            R"({"\u0069d": "***", "pre\u0053haredKey": "***", "\u0050\u0041\u0053\u0053": "***", "pass\u0057ord": "***"})"},
           {R"({"i\/d": "a", "id\n": "b", "\"id": "c", "i\u0064\u0000": "d"})",
            R"({"i\/d": "a", "id\n": "b", "\"id": "c", "i\u0064\u0000": "d"})"},
           // escapes the core rejects, or cut short: no name of ours
           {R"({"i\d": "a", "\u006": "b", "\u00g9d": "c"})", R"({"i\d": "a", "\u006": "b", "\u00g9d": "c"})"},
           // surrogates, paired or not, are never ASCII letters; what follows them is still read
           {R"({"\ud835\udc22d": "a", "i\uD835\uDC1D": "b", "\ud800id": "c", "\uDE00\u0069d": "d", "\ud83d\ude00": "e", "seed": "f"})",
            R"({"\ud835\udc22d": "a", "i\uD835\uDC1D": "b", "\ud800id": "c", "\uDE00\u0069d": "d", "\ud83d\ude00": "e", "seed": "***"})"},
           // the core's folding also takes the Kelvin sign for k and the long s for s, written or escaped
           {"{\"\\u212Aey\": \"a\", \"\xE2\x84\xAA" "EY\": \"b\", \"\xC5\xBF" "eed\": \"c\", \"pa\\u017f\\u017F\": \"d\"}",
            "{\"\\u212Aey\": \"***\", \"\xE2\x84\xAA" "EY\": \"***\", \"\xC5\xBF" "eed\": \"***\", \"pa\\u017f\\u017F\": \"***\"}"},
           // but no other character beyond ASCII, nor a broken one
           {"{\"\xC4\xB0" "d\": \"a\", \"\xC4\xB1" "d\": \"b\", \"\xE2\x84" "ey\": \"c\", \"\xC5\": \"d\", \"\xC5\xBF\": \"e\"}",
            "{\"\xC4\xB0" "d\": \"a\", \"\xC4\xB1" "d\": \"b\", \"\xE2\x84" "ey\": \"c\", \"\xC5\": \"d\", \"\xC5\xBF\": \"e\"}"},
           // pass: proxy accounts; key: a TLS private key inline, as one string or an array of lines
           {R"({"accounts": [{"user": "alice", "pass": "s3cret"}], "passwd": "x"})",
            R"({"accounts": [{"user": "alice", "pass": "***"}], "passwd": "x"})"},
           {R"({"certificate": ["-----BEGIN CERTIFICATE-----", "MIIB"], "key": ["-----BEGIN PRIVATE KEY-----", "MIIE", "-----END PRIVATE KEY-----"]})",
            R"({"certificate": ["-----BEGIN CERTIFICATE-----", "MIIB"], "key": ["***", "***", "***"]})"},
           {R"({"Key": "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----", "keyFile": "/k.pem"})",
            R"({"Key": "***", "keyFile": "/k.pem"})"},
       }) {
    EXPECT_EQ(maskCredentials(c.in), c.want) << c.in;
  }
}

TEST(MaskCredentials, CredentialsInsideComments) {
  for (const Case& c : std::initializer_list<Case>{
           {"{\n  // \"password\": \"old-secret\",\n  \"password\": \"new\"\n}", "{\n  // \"password\": \"***\",\n  \"password\": \"***\"\n}"},
           {"# \"ID\": \"a\", \"tag\": \"t\"\n/* \"shortIds\": [\"b\", \"c\"] */ \"x\": \"y\"",
            "# \"ID\": \"***\", \"tag\": \"t\"\n/* \"shortIds\": [\"***\", \"***\"] */ \"x\": \"y\""},
           // a comment ends where the core ends it, inside a string or not
           {"// \"id\": \"abc\n\"tag\": \"t\"", "// \"id\": \"***\n\"tag\": \"t\""},
           {"// \"id\": \"a\\\n\"tag\": \"t\"", "// \"id\": \"***\n\"tag\": \"t\""},
           {"/* \"id\": \"a*/\"tag\": \"t\"", "/* \"id\": \"****/\"tag\": \"t\""},
           {"/* \"id\": \"a**/ 1", "/* \"id\": \"****/ 1"},
           {"/* \"id\": \"a\" ", "/* \"id\": \"***\" "},
           {"// \"id\": \"a\"", "// \"id\": \"***\""},
           // comment openers inside a comment are plain text
           {"/* // \"id\": \"a\" # \"key\": \"b\" */", "/* // \"id\": \"***\" # \"key\": \"***\" */"},
           // a comment is read as if it stood where it stands: after a credential's name or
           // colon, or inside its array, and the text goes on as before it
           {"\"password\": // \"old\"\n \"new\", \"pass\" /* : \"a\" */ : \"b\"",
            "\"password\": // \"***\"\n \"***\", \"pass\" /* : \"***\" */ : \"***\""},
           {"\"shortIds\": [\"a\", // \"b\", {\"k\": \"v\"}]\n \"c\"], \"d\": \"e\"",
            "\"shortIds\": [\"***\", // \"***\", {\"k\": \"***\"}]\n \"***\"], \"d\": \"e\""},
           {"\"shortIds\": [\"k\" /* c */ : \"v\", \"w\" /* : */]", "\"shortIds\": [\"k\" /* c */ : \"***\", \"***\" /* : */]"},
           // no credential: the comment stays as it is
           {"// see \"https://example.com/#id\": \"x\n", "// see \"https://example.com/#id\": \"x\n"},
       }) {
    EXPECT_EQ(maskCredentials(c.in), c.want) << c.in;
  }
}

TEST(MaskCredentials, SameResultInPiecesSplitAnywhere) {
  // Each holds what a piece boundary could cut: a credential name, an escape,
  // a raw character beyond ASCII, a comment's opener or closer, a held string
  // inside a masked array and what follows it.
  for (const char* text : {
           R"({"pre\u0053haredKey" : "p\"w", "shortIds": ["a", {"k" : "v"}, ["\u0062"]], "x": "id"})",
           "{\"\xE2\x84\xAA" "ey\": \"k\", \"\xC5\xBF" "eed\": \"s\", \"\\ud835\\udc22d\": \"t\"}",
           "/* \"id\": \"a**/ \"id\" /* x */ : \"b\" // \"seed\": [\"c\"\n# \"Pass\": \"d\"\n/ \"id\": \"e\"",
           "\"shortIds\": [\"k\" /* \"id\": \"x\" */ : \"v\", \"w\" // c\n ] \"password\": [\"y",
           "\"id\": \"unterminated\\",
       }) {
    expectSameInPieces(text);
  }
}

TEST(MaskCredentials, HeldStringsAreBounded) {
  // A string inside a masked array waits for a colon within kHeldLimit bytes
  // of its opening quote; past that it is masked, however it goes on.
  const std::string pad(kHeldLimit, ' ');
  const std::string longName(kHeldLimit, 'n');
  for (const Case& c : std::initializer_list<Case>{
           {"\"key\": [{\"k\"" + pad.substr(10) + ": \"v\"}]", "\"key\": [{\"k\"" + pad.substr(10) + ": \"***\"}]"},
           {"\"key\": [{\"k\"" + pad + ": \"v\"}]", "\"key\": [{\"***\"" + pad + ": \"***\"}]"},
           {"\"key\": [{\"k\" /*" + pad + "*/ : \"v\"}]", "\"key\": [{\"***\" /*" + pad + "*/ : \"***\"}]"},
           {"\"key\": [{\"" + longName + "\": \"v\"}]", "\"key\": [{\"***\": \"***\"}]"},
           {"\"key\": [\"" + longName + "\"]", "\"key\": [\"***\"]"},
       }) {
    EXPECT_EQ(maskCredentials(c.in), c.want) << c.in.substr(0, 40);
  }
  std::string text = "\"shortIds\": [\"a\" /*" + std::string(3 * kHeldLimit, '*') + "*/ \"b\"]";
  CredentialMasker masker;
  std::string out;
  std::size_t mostHeld = 0;
  for (char c : text) {
    maskPiece(masker, std::string_view(&c, 1), out);
    mostHeld = std::max(mostHeld, masker.text.heldString.size() + masker.text.heldAfter.size());
  }
  maskEnd(masker, out);
  EXPECT_EQ(out, "\"shortIds\": [\"***\" /*" + std::string(3 * kHeldLimit, '*') + "*/ \"***\"]");
  EXPECT_LE(mostHeld, kHeldLimit + 8);
}

TEST(MaskCredentials, RealisticConfigurationKeepsItsShape) {
  const std::string config = R"({
  "log": {"loglevel": "warning"},
  "inbounds": [{"port": 1080, "protocol": "socks", "settings": {"udp": true,
    "accounts": [{"user": "alice", "Pass": "wonderland"}]}}],
  "outbounds": [{
    "protocol": "vless",
    "settings": {"vnext": [{"address": "203.0.113.9", "port": 443,
      // "users": [{"id": "0d3f1a2b-old"}],
      "users": [{"ID": "27848739-7e62-4138-9fd3-098a63964b6b", "encryption": "none", "flow": "xtls-rprx-vision"}]}]},
    "streamSettings": {"security": "reality", "realitySettings": {
      "serverName": "www.example.com", "publicKey": "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw",
      "private\u004bey": "gNR0r4SyeKpVbvTRKL84EqeXdhm-DLwWhDjbpmkNHkE", "shortId": "6ba85179e30d4fc2"}}
  }, {"protocol": "shadowsocks", "settings": {"servers": [{"method": "chacha20-poly1305", "password": "hunter2"}]}}]
}
)";
  std::string masked = maskCredentials(config);
  for (const char* secret : {"27848739-7e62", "0d3f1a2b-old", "gNR0r4SyeKp", "6ba85179e30d4fc2", "hunter2", "wonderland"})
    EXPECT_EQ(masked.find(secret), std::string::npos) << secret;
  for (const char* kept : {"Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw", "\"flow\": \"xtls-rprx-vision\"", "203.0.113.9", "alice"})
    EXPECT_NE(masked.find(kept), std::string::npos) << kept;
  EXPECT_EQ(std::count(masked.begin(), masked.end(), '\n'), std::count(config.begin(), config.end(), '\n'));
  expectSameInPieces(config);
}
