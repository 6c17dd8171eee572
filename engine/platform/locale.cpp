/*
 * Picks the locale the process runs under and leaves matching variables in the environment, where
 * programs started later inherit them. ensure_locale first makes sure LANG has a value, if need be
 * from the settings files by way of derive_from_system, read_system_locale and language_list. Only
 * then does it call setlocale, which reads those variables, so the order matters. A locale that is
 * rejected, or is not UTF-8 and was not the user's choice, leads on to the fallbacks. As setenv
 * changes state of the whole process, this must run before other threads read the environment.
 */
#include "platform/locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/log.h"

namespace halvane::locale {
namespace {

constexpr const char* kScope = "os_locale";
// Counts the terminating NUL, so a LANG built from the system settings has at most 127 characters.
constexpr size_t kLangBuffer = 128;
constexpr size_t kTagBuffer = 256;
constexpr size_t kLanguageBuffer = 1024;

// Drops trailing blanks and line ends first, so that a closing quote becomes the last character,
// then removes one matching pair of quotes. A lone quote stays, since a pair needs two characters.
std::string unquote(std::string value) {
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) value.pop_back();
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Keeps empty parts and returns at least one part even for empty text, which is why canonicalize
// may read parts[0] unchecked. "de:" gives "de" and "".
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// "zh-Hans-SG" and its kin map to the five-letter names gettext knows.
std::optional<std::string> chinese_name(const std::vector<std::string>& parts) {
  // A tag without a region, such as "zh-Hans", is left to canonicalize, as is one whose script is
  // spelled in other letter case.
  if (parts.size() < 3 || parts[0] != "zh" || parts[1].size() != 4) return std::nullopt;
  const std::string& region = parts[2];
  if (parts[1] == "Hans") return region == "SG" ? "zh_SG" : "zh_CN";
  if (parts[1] == "Hant") {
    if (region == "MO") return "zh_MO";
    if (region == "HK") return "zh_HK";
    return "zh_TW";
  }
  return std::nullopt;
}

bool set_env(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

// "C.UTF-8", "C.utf8": a locale name whose codeset is UTF-8.
bool names_utf8(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  // The codeset ends at a modifier if there is one: "ca_ES.UTF-8@valencia" yields "UTF-8", which
  // is then compared in lower case.
  std::string codeset(name.substr(dot + 1, name.find('@', dot) == std::string_view::npos
                                               ? std::string_view::npos
                                               : name.find('@', dot) - dot - 1));
  for (char& c : codeset) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return codeset == "utf-8" || codeset == "utf8";
}

bool set_and_not_empty(const char* name) {
  const char* value = getenv(name);
  return value && *value;
}

// Asks about the locale now in force, not the environment, so the answer counts only after a
// setlocale that succeeded.
bool locale_is_utf8() { return strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// Step 2: LANG and LANGUAGE from the system settings.
void derive_from_system(const SystemSources& sources) {
  SystemLocale system = read_system_locale(sources);
  if (!system.found) {
    log::warn(kScope, "system locale settings not found. Locale may be incorrect.");
    return;
  }
  if (system.language.empty() || system.country.empty()) {
    // C.UTF-8 names no language or country, and is the UTF-8 locale the
    // system chose: taken as it is.
    if (names_utf8(system.name)) {
      log::info(kScope, "detected system locale=%s", system.name.c_str());
      if (!set_env("LANG", system.name.c_str())) log::warn(kScope, "error setting locale env var");
      return;
    }
    log::warn(kScope, "languageCode or countryCode not found. Locale may be incorrect.");
    return;
  }
  // Whatever codeset or modifier the file named is replaced: both "de_DE@euro" and
  // "de_DE.ISO-8859-1" become "de_DE.UTF-8".
  std::string lang = system.language + "_" + system.country + ".UTF-8";
  if (lang.size() + 1 > kLangBuffer) {
    log::warn(kScope, "error setting locale from system. err=error.NoSpaceLeft");
    return;
  }
  log::info(kScope, "detected system locale=%s", lang.c_str());
  if (!set_env("LANG", lang.c_str())) {
    log::warn(kScope, "error setting locale env var");
    return;
  }
  // Without LANGUAGE entries in the file, a LANGUAGE already in the environment stays as it is.
  if (system.preferred.empty()) return;
  auto languages = language_list(system.preferred);
  if (!languages) {
    log::warn(kScope, "error getting preferred languages. err=error.%s", error_name(languages.error()));
    return;
  }
  if (!languages->empty()) set_env("LANGUAGE", languages->c_str());
}

}  // namespace

SystemSources default_system_sources() { return {{"/etc/locale.conf", "/etc/default/locale"}}; }

SystemLocale read_system_locale(const SystemSources& sources) {
  SystemLocale system;
  for (const std::string& file : sources.files) {
    std::ifstream in(file);
    if (!in) continue;
    std::string lang;
    std::string language;
    for (std::string line; std::getline(in, line);) {
      // The match is at the start of the line, which passes over "#LANG=" and indented lines. When
      // a key appears twice, the later line wins.
      if (line.starts_with("LANG=")) lang = unquote(line.substr(5));
      if (line.starts_with("LANGUAGE=")) language = unquote(line.substr(9));
    }
    // A file without a LANG value is skipped whole, its LANGUAGE included, and the next file is
    // tried.
    if (lang.empty()) continue;
    system.found = true;
    system.name = lang;
    // ll_CC.codeset@modifier
    std::string name = lang.substr(0, lang.find_first_of(".@"));
    size_t underscore = name.find('_');
    // With no underscore, substr up to npos takes the whole name: "C" becomes the language and the
    // country stays empty.
    system.language = name.substr(0, underscore);
    if (underscore != std::string::npos) system.country = name.substr(underscore + 1);
    if (!language.empty()) {
      for (std::string& entry : split(language, ':')) {
        // The codeset has to go because language_list appends ".UTF-8" itself; "fr_CH.UTF-8" would
        // otherwise carry it twice.
        entry = entry.substr(0, entry.find_first_of(".@"));
        if (!entry.empty()) system.preferred.push_back(entry);
      }
    }
    return system;
  }
  // Files that exist but name no LANG still count as found settings.
  for (const std::string& file : sources.files) {
    if (std::ifstream(file)) system.found = true;
  }
  return system;
}

// Sorts the parts after the language by length. "sr-Latn-RS" has the four-letter script "Latn" and
// the two-letter region "RS", and comes out as "sr_RS@latin".
std::string canonicalize(std::string_view tag) {
  std::vector<std::string> parts = split(tag, tag.find('_') != std::string_view::npos ? '_' : '-');
  std::string language = parts[0];
  for (char& c : language) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  std::string script;
  std::string region;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    // A script is accepted only ahead of the region, and parts that fit neither form are ignored:
    // "ca-ES-valencia" gives "ca_ES".
    if (part.size() == 4 && script.empty() && region.empty()) {
      script = part;
    } else if ((part.size() == 2 || part.size() == 3) && region.empty()) {
      region = part;
      for (char& c : region) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
  }
  if (language == "zh" && region.empty()) {
    if (script == "Hans") return "zh_CN";
    if (script == "Hant") return "zh_TW";
  }
  std::string out = language;
  if (!region.empty()) out += "_" + region;
  if (script == "Latn") out += "@latin";
  if (script == "Cyrl") out += "@cyrillic";
  return out;
}

Result<std::string> language_list(const std::vector<std::string>& tags) {
  std::string out;
  for (const std::string& tag : tags) {
    // An oversized tag costs only itself; the other languages still reach the list.
    if (tag.size() > kTagBuffer - 2) {
      log::warn(kScope, "failed to convert a preferred language to UTF-8");
      continue;
    }
    // The separator is part of the piece, so the size check below counts it too.
    std::string piece = out.empty() ? "" : ":";
    if (auto chinese = chinese_name(split(tag, '-'))) {
      piece += *chinese;
    } else {
      piece += canonicalize(tag);
    }
    piece += ".UTF-8";
    // Checked before appending, with one byte for the NUL. An overflow gives up the whole list
    // instead of returning a shortened one.
    if (out.size() + piece.size() + 1 > kLanguageBuffer) return Error::NoSpaceLeft;
    out += piece;
  }
  return out;
}

void ensure_locale() { ensure_locale(default_system_sources()); }

void ensure_locale(const SystemSources& sources) {
  const char* lang = getenv("LANG");
  // An empty LANG counts as unset, as it does for setlocale.
  const bool lang_given = lang && *lang;
  // A locale the user set stands, UTF-8 or not.
  const bool user_chose = lang_given || set_and_not_empty("LC_ALL") || set_and_not_empty("LC_CTYPE");
  // Runs even when LC_ALL or LC_CTYPE is set; those still take precedence over the derived LANG
  // inside setlocale.
  if (!lang_given) derive_from_system(sources);

  if (const char* name = setlocale(LC_ALL, "")) {
    log::info(kScope, "setlocale from env result=%s", name);
    // Otherwise the shells must still get a UTF-8 locale: the C locale the
    // system may leave is not one.
    if (user_chose || locale_is_utf8()) return;
  }

  // Read again because derive_from_system may have set LANG, and setenv can invalidate the earlier
  // pointer.
  lang = getenv("LANG");
  if (lang && *lang) {
    setenv("LANG", "", 1);
    unsetenv("LANG");
    // Tries what the remaining LC_ variables give without LANG. With none of them set the result
    // is "C", which is not accepted here and leads on to the fallbacks.
    if (const char* name = setlocale(LC_ALL, "")) {
      log::info(kScope, "setlocale after unset lang result=%s", name);
      if (strcmp(name, "C") != 0) return;
    }
  }

  log::warn(kScope, "setlocale failed with LANG and system default. Falling back to en_US.UTF-8");
  // Many Linux systems generate no en_US.UTF-8; C.UTF-8 is always there.
  for (const char* fallback : {"en_US.UTF-8", "C.UTF-8"}) {
    if (const char* name = setlocale(LC_ALL, fallback)) {
      // LANG is written only after the C library accepted the name, so child processes inherit a
      // locale that exists on this machine.
      setenv("LANG", fallback, 1);
      log::info(kScope, "setlocale default result=%s", name);
      return;
    }
  }
  log::warn(kScope, "setlocale failed even with the fallback, uncertain results");
}

}  // namespace halvane::locale
