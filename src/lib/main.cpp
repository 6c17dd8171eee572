// Entry point of the dovrin program.

#include <cstdio>

#include "db/db.h"

int main() {
  try {
    auto db = kavel::init_db(kavel::app_data_dir());
  } catch (const kavel::AppError& e) {
    std::fprintf(stderr, "Failed to setup app: %s\n", e.text().c_str());
    return 1;
  }
  return 0;
}
