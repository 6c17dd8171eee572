/*
 * Sets up the generic thread mailbox for Message: the log texts, release to free what a dropped
 * message owns, and the tag as a number.
 */
#include "termio/mailbox.h"

namespace halvane::termio {
namespace {

const datastruct::ThreadMailbox<Message>::Traits kTraits{
    "io_writer",
    "failed to wake up writer, data will be dropped",
    "failed to notify writer, data will be dropped",
    "io message dropped",
    release,
    [](const Message& m) { return static_cast<unsigned>(m.tag); },
};

}  // namespace

Mailbox::Mailbox() : ThreadMailbox(kTraits) {}

Result<std::unique_ptr<Mailbox>> Mailbox::create() { return make<Mailbox>(); }

}  // namespace halvane::termio
