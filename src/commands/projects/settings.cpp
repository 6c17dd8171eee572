/*
 * Reads and writes the app_settings table, each function holding what db.lock() returns until its
 * statement is done.
 */
#include "commands/projects/settings.h"

namespace kavel {

std::map<std::string, std::string> get_settings(Db& db) {
  auto conn = db.lock();
  auto query = conn->prepare("SELECT key, value FROM app_settings");
  std::map<std::string, std::string> settings;
  while (query.step()) settings[query.get_text(0)] = query.get_text(1);
  return settings;
}

void set_setting(Db& db, const std::string& key, const std::string& value) {
  auto conn = db.lock();
  // Both parts of the statement use ?2, so two bound values serve insert and update alike.
  conn->prepare(
          "INSERT INTO app_settings (key, value) VALUES (?1, ?2) "
          "ON CONFLICT(key) DO UPDATE SET value=?2, updated_at=datetime('now')")
      .bind_all(key, value)
      .run();
}

}  // namespace kavel
