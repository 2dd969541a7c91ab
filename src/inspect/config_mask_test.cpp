#include "inspect/config_mask.hpp"

#include <gtest/gtest.h>

TEST(MaskCredentials, HidesCredentialValuesAndKeepsEverythingElse) {
  struct Case {
    std::string in, want;
  };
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
           // names are compared exactly
           {R"({"ID": "a", "Password": "b", "userId": "c"})", R"({"ID": "a", "Password": "b", "userId": "c"})"},
           // values that are not strings stay
           {R"({"id": 5, "seed": null, "password": {"x": "y"}})", R"({"id": 5, "seed": null, "password": {"x": "y"}})"},
           // nested arrays and objects inside an array value: every string value, not member names
           {R"({"shortIds": [["a"], {"k": "v"}], "after": "z"})", R"({"shortIds": [["***"], {"k": "***"}], "after": "z"})"},
           // comments the core accepts do not confuse the scan
           {"{ // \"id\": \"not a member\"\n \"id\": /* \" */ \"u\" # \"\n}", "{ // \"id\": \"not a member\"\n \"id\": /* \" */ \"***\" # \"\n}"},
           // not JSON at all, and a value cut off at the end of the file
           {"\"id\": \"a\" ,, ]]] \"id\" : \"b", "\"id\": \"***\" ,, ]]] \"id\" : \"***"},
           {"\"shortIds\": [\"a\", \"b", "\"shortIds\": [\"***\", \"***"},
           {"", ""},
           {"\"id", "\"id"},
           {"\"id\":", "\"id\":"},
       }) {
    EXPECT_EQ(maskCredentials(c.in), c.want) << c.in;
  }
}

TEST(MaskCredentials, RealisticConfigurationKeepsItsShape) {
  const std::string config = R"({
  "log": {"loglevel": "warning"},
  "inbounds": [{"port": 1080, "protocol": "socks", "settings": {"udp": true}}],
  "outbounds": [{
    "protocol": "vless",
    "settings": {"vnext": [{"address": "203.0.113.9", "port": 443,
      "users": [{"id": "27848739-7e62-4138-9fd3-098a63964b6b", "encryption": "none", "flow": "xtls-rprx-vision"}]}]},
    "streamSettings": {"security": "reality", "realitySettings": {
      "serverName": "www.example.com", "publicKey": "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw",
      "privateKey": "gNR0r4SyeKpVbvTRKL84EqeXdhm-DLwWhDjbpmkNHkE", "shortId": "6ba85179e30d4fc2"}}
  }, {"protocol": "shadowsocks", "settings": {"servers": [{"method": "chacha20-poly1305", "password": "hunter2"}]}}]
}
)";
  std::string masked = maskCredentials(config);
  for (const char* secret : {"27848739-7e62", "gNR0r4SyeKp", "6ba85179e30d4fc2", "hunter2"})
    EXPECT_EQ(masked.find(secret), std::string::npos) << secret;
  for (const char* kept : {"Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw", "\"flow\": \"xtls-rprx-vision\"", "203.0.113.9"})
    EXPECT_NE(masked.find(kept), std::string::npos) << kept;
  EXPECT_EQ(std::count(masked.begin(), masked.end(), '\n'), std::count(config.begin(), config.end(), '\n'));
}
