// The report frame: banner, rules, section headings and the closing line.
#pragma once

#include <string_view>

// LUMO_VERSION comes from the build (the VERSION file).
inline constexpr std::string_view kBanner =
    "lumo-diag sürüm " LUMO_VERSION " — modlar: (yok) tam rapor, cpu [saniye] işlemci payı";
inline constexpr std::string_view kClosingLine = "Bitti. Çıktının tamamını gönder.";

// The rules: 60 "=" under the banner, 60 "-" under each section title.
inline constexpr std::string_view kBannerRule = "============================================================";
inline constexpr std::string_view kSectionRule = "------------------------------------------------------------";
static_assert(kBannerRule.size() == 60 && kSectionRule.size() == 60);

// Prints an empty line, the title and the rule of "-" (allocating nothing),
// then runs body; a body that runs out of memory ends with the line
// "  HATA cannot allocate memory", one that throws anything else with an
// "  HATA internal error" line (withinMemory).
void section(std::string_view title, void (*body)());
