#pragma once
// A catalogue that cannot be used as it is, said for the person at the
// screen: what is wrong, with which file, and what they can do about it.

#include <exception>
#include <filesystem>
#include <string>

namespace kavel {

struct CatalogueProblem {
  std::string title;   // short: "The catalogue is damaged"
  std::string detail;  // what is wrong with which file
  std::string advice;  // what the user can do

  // All three on one line.
  std::string text() const { return title + ": " + detail + " " + advice; }
};

// Thrown by `init_db` when the catalogue is there but cannot be opened;
// nothing was written to it.
class CatalogueError : public std::exception {
 public:
  explicit CatalogueError(CatalogueProblem problem) : problem_(std::move(problem)), text_(problem_.text()) {}
  const CatalogueProblem& problem() const { return problem_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  CatalogueProblem problem_;
  std::string text_;
};

namespace catalogue_problem {

CatalogueProblem not_a_database(const std::filesystem::path& file);
CatalogueProblem cut_short(const std::filesystem::path& file, uintmax_t size, uintmax_t expected);
CatalogueProblem damaged(const std::filesystem::path& file, const std::string& cause);
CatalogueProblem in_use(const std::filesystem::path& file);
CatalogueProblem folder_read_only(const std::filesystem::path& folder);
CatalogueProblem read_only_needs_upgrade(const std::filesystem::path& file);
CatalogueProblem cannot_open(const std::filesystem::path& file, const std::string& cause);

// The notice for a catalogue opened read-only because its file is.
CatalogueProblem opened_read_only(const std::filesystem::path& file);

}  // namespace catalogue_problem

}  // namespace kavel
