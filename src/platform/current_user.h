// The user this process runs as, for names that must differ between users (the
// window's single-instance lock and socket).
#pragma once

namespace orvalo {

unsigned currentUserId();
// The user whose rights this process acts with (the effective one): who must own
// what it trusts.
unsigned effectiveUserId();

// Run by root: gives up root for the user "nobody" (its groups too, and for good:
// no way back, no new privileges on exec). Anyone else keeps what they are. False
// when root could not be given up.
bool giveUpRootForNobody();

}  // namespace orvalo
