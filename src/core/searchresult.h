// Whose search result the Search file holds. The file lies in the temporary folder that every
// database shares, so a result made in one database must never be taken for another's: the
// browse marks the file with its database when it keeps a result there, and a message set of
// the search result is only built while that mark names the active database.
#pragma once

namespace qv {

// Marks the Search file as the active database's (Mem.ForumNumber) result.
void MarkSearchResult();
// Whether the Search file holds a result of the active database.
bool SearchResultIsActive();

}  // namespace qv
