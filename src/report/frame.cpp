#include "report/frame.hpp"

#include "report/output.hpp"

std::string rule(std::string_view c) {
  std::string line;
  for (int i = 0; i < 60; ++i) line.append(c);
  return line;
}

void section(std::string_view title, void (*body)()) {
  print("\n" + std::string(title) + "\n" + rule("-") + "\n");
  body();
}
