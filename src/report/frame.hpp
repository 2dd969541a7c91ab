// The report frame: banner, rules, numbered sections and the closing line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kBanner =
    "lumo-diag sürüm 5 — modlar: (yok) tam rapor, cpu [saniye] işlemci payı";
inline constexpr std::string_view kClosingLine = "Bitti. Çıktının tamamını gönder.";

// A line of 60 copies of the one-character text c.
std::string rule(std::string_view c);

// Prints an empty line, the title, a rule of "-", then runs body.
void section(std::string_view title, void (*body)());

// Chooses the mode from the argument list (element 0 is the program name) and runs it.
void runMode(const std::vector<std::string>& args);
