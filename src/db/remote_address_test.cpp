#include "db/remote_address.h"

#include <gtest/gtest.h>

namespace kavel {
namespace {

TEST(WithoutUserInfo, DropsOnlyWhatComesBeforeTheHost) {
  struct Case {
    const char* address;
    const char* kept;
  } cases[] = {
      {"https://alice:ghp_SECRETTOKEN123@github.com/alice/app", "https://github.com/alice/app"},
      {"https://ghp_SECRETTOKEN123@github.com/alice/app.git", "https://github.com/alice/app.git"},
      {"https://oauth2:tok@gitlab.example.com:8443/team/app", "https://gitlab.example.com:8443/team/app"},
      {"ssh://git@example.com:2222/srv/app.git", "ssh://example.com:2222/srv/app.git"},
      {"ssh://alice@example.com/~alice/app", "ssh://example.com/~alice/app"},
      // A password with an "@" of its own goes whole.
      {"https://alice:p@ss@github.com/alice/app", "https://github.com/alice/app"},
      {"https://u:p@host", "https://host"},
      {"https://u:p@host?x=1", "https://host?x=1"},
      // An "@" after the host belongs to the path, query or fragment.
      {"https://github.com/alice/app@v2", "https://github.com/alice/app@v2"},
      {"https://host/a?ref=b@c", "https://host/a?ref=b@c"},
      {"https://host#me@there", "https://host#me@there"},
      {"https://tok@host/a@b", "https://host/a@b"},
      // git's short form.
      {"git@gitlab.com:alice/app", "gitlab.com:alice/app"},
      {"alice@host:team/app@2", "host:team/app@2"},
      {"host:team/app@2", "host:team/app@2"},
      // Local paths and plain addresses stay as they are.
      {"/srv/git/me@work/app", "/srv/git/me@work/app"},
      {"../sibling@copy", "../sibling@copy"},
      {"file:///srv/me@work/app", "file:///srv/me@work/app"},
      {"https://github.com/alice/app", "https://github.com/alice/app"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(without_user_info(c.address), c.kept) << c.address;
}

TEST(WithoutUserInfo, EveryFormOfSchemeDropsIt) {
  for (const char* scheme : {"git+ssh", "svn+ssh", "git-lfs", "x.y", "h2"}) {
    const std::string s(scheme);
    EXPECT_EQ(without_user_info(s + "://alice:secret@host/app"), s + "://host/app") << scheme;
  }
}

}  // namespace
}  // namespace kavel
