// The report frame: banner, rules, section headings and the closing line.
#pragma once

#include <string>
#include <string_view>

// LUMO_VERSION comes from the build (the VERSION file).
inline constexpr std::string_view kBanner =
    "lumo-diag sürüm " LUMO_VERSION " — modlar: (yok) tam rapor, cpu [saniye] işlemci payı";
inline constexpr std::string_view kClosingLine = "Bitti. Çıktının tamamını gönder.";

// A line of 60 copies of the one-character text c.
std::string rule(std::string_view c);

// Prints an empty line, the title, a rule of "-", then runs body.
void section(std::string_view title, void (*body)());
