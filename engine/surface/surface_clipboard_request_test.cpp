/*
 * Checks the OSC 52 codec, the read policy and the pending-request map directly, with no surface,
 * child process or host. The codec and policy tests are mostly tables of input and expected
 * result, so a new case is one more row. The map test follows two records from add to remove.
 */
#include "surface/surface_clipboard_request.h"

#include <gtest/gtest.h>

namespace halvane::surface {
namespace {

// Separates the two kinds of bad input: a wrong length or a foreign character gives no value,
// while misplaced padding still gives the text decoded before it, which may be empty.
TEST(Osc52Test, DecodesOnlyWellFormedBase64) {
  struct Case {
    std::string_view data;
    std::optional<std::string> text;
  } cases[] = {
      {"aGVsbG8=", "hello"},
      {"aGk=", "hi"},
      {"aGV5", "hey"},
      {"", ""},
      {"aGVsbG8", std::nullopt},           // not a multiple of 4
      {"aGV!", std::nullopt},              // not the alphabet
      {"aGk=aGk=", "hi"},                  // padding before the end: ends there
      {"aGV5a===", "hey"},                 // three padding characters
      {"a=Gk", ""},                        // a character after padding
      {"aABp", "h"},                       // ends at the first NUL ("h\0i")
  };
  for (const Case& c : cases) EXPECT_EQ(decode_osc52(c.data), c.text) << c.data;
}

TEST(Osc52Test, ReplyIsBase64OfTheTextForItsClipboard) {
  EXPECT_EQ(osc52_reply(HALVANE_CLIPBOARD_STANDARD, "hello"), "\x1b]52;c;aGVsbG8=\x1b\\");
  EXPECT_EQ(osc52_reply(HALVANE_CLIPBOARD_SELECTION, "hi"), "\x1b]52;s;aGk=\x1b\\");
  EXPECT_EQ(osc52_reply(HALVANE_CLIPBOARD_PRIMARY, ""), "\x1b]52;p;\x1b\\");
  // The explicit length keeps the NUL inside the string. The bytes ff 00 80 split into 63, 48, 2
  // and 0, or "/wCA", which also covers bytes above 0x7f.
  const std::string bytes("\xff\x00\x80xyz", 6);
  const std::string reply = osc52_reply(HALVANE_CLIPBOARD_STANDARD, bytes);
  EXPECT_EQ(reply, "\x1b]52;c;/wCAeHl6\x1b\\");
}

// A program reading the clipboard: under "ask" the user is asked once per
// read; an unconfirmed answer after that is the refusal.
TEST(Osc52Test, ReadAnswerAsksOnceAndNeverLoops) {
  using Access = config::ClipboardAccess;
  // The deny row is confirmed and still refused, so a confirmation cannot override the policy.
  struct Case {
    Access access;
    bool confirmed, asked;
    Osc52ReadAnswer answer;
  } cases[] = {
      {Access::allow, false, false, Osc52ReadAnswer::reply},
      {Access::deny, true, false, Osc52ReadAnswer::refuse},
      {Access::ask, false, false, Osc52ReadAnswer::confirm},
      {Access::ask, true, true, Osc52ReadAnswer::reply},
      {Access::ask, false, true, Osc52ReadAnswer::refuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(osc52_read_answer(c.access, c.confirmed, c.asked), c.answer)
        << static_cast<int>(c.access) << c.confirmed << c.asked;
  }
}

TEST(ClipboardRequestsTest, OnlyPendingRecordsAreFound) {
  ClipboardRequests requests;
  // The initializer leaves confirmation_asked and asker at their defaults.
  ClipboardRequest* paste = requests.add({HALVANE_CLIPBOARD_REQUEST_PASTE, HALVANE_CLIPBOARD_STANDARD});
  ClipboardRequest* read = requests.add({HALVANE_CLIPBOARD_REQUEST_OSC_52_READ, HALVANE_CLIPBOARD_PRIMARY});
  EXPECT_NE(paste, read);
  EXPECT_EQ(requests.find(read), read);
  EXPECT_EQ(read->clipboard, HALVANE_CLIPBOARD_PRIMARY);
  // A valid address that add never returned must be treated as unknown.
  int elsewhere = 0;
  EXPECT_EQ(requests.find(&elsewhere), nullptr);
  EXPECT_EQ(requests.find(nullptr), nullptr);
  // The record is gone after this; the old pointer serves only as a lookup key.
  requests.remove(paste);
  EXPECT_EQ(requests.find(paste), nullptr) << "a completed request is not taken back twice";
  EXPECT_EQ(requests.size(), 1u);
}

}  // namespace
}  // namespace halvane::surface
