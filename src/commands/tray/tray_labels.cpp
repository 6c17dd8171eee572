/*
 * Looks up the tray menu's words: the language is read from the settings table, and an English
 * label, which doubles as the lookup key, is swapped for its Japanese text.
 */
#include "commands/tray/tray_labels.h"

#include <map>

#include "common/app_error.h"

namespace kavel {

std::string interface_language(Db& db) {
  try {
    auto conn = db.lock();
    auto stmt = conn->prepare("SELECT value FROM app_settings WHERE key='language'");
    if (stmt.step()) return stmt.get_text(0);
  } catch (const AppError&) {
  }
  return "en";
}

std::string tray_label(const std::string& language, const std::string& english) {
  // Built once, on the first call. The keys must match the callers' English text exactly: a label
  // reworded only at the caller is no longer found and shows in English.
  static const std::map<std::string, std::string> japanese = {
      {"Recent Projects", "最近のプロジェクト"},
      {"Inactive Projects", "非アクティブなプロジェクト"},
      {"Running Projects", "実行中のプロジェクト"},
      {"No projects", "プロジェクトはありません"},
      {"Resume", "再開"},
      {"Open in Zed", "Zed で開く"},
      {"Open in Cursor", "Cursor で開く"},
      {"Open in VS Code", "VS Code で開く"},
      {"Open in Terminal", "ターミナルで開く"},
      {"Open localhost", "localhost を開く"},
      {"Open GitHub", "GitHub を開く"},
      {"Project Search...", "プロジェクト検索..."},
      {"Add Project...", "プロジェクトを追加..."},
      {"Settings...", "設定..."},
      {"Open Dovrin", "Dovrin を開く"},
      {"Quit Dovrin", "Dovrin を終了"},
  };
  if (language != "ja") return english;
  auto found = japanese.find(english);
  return found == japanese.end() ? english : found->second;
}

}  // namespace kavel
