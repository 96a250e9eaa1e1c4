// The thread tree's rows (threadtree.h).
#include "browse/threadtree.h"

#include <algorithm>

#include "runtime/pictures.h"

namespace qv {

// Turns the messages of one thread into list rows. BuildThreadRows sorts them by number, gives
// each a depth and, for a reply, the index of its parent in `from`, then walks these links down
// from each top-level message to emit the rows. rowText puts together the text of a row and takes
// its date part from ThreadDateText. Nothing is kept between calls.
std::string ThreadDateText(std::int32_t date, int dateFormat) {
    std::string text;
    switch (dateFormat) {
        case 2:
            text = formatDate(date, "@D2-");
            break;
        case 6:
            text = formatDate(date, "@D6-");
            break;
        case 10:
            text = formatDate(date, "@D10-");
            break;
        case 17:
            text = formatDate(date, "@D17");
            break;
        default:
            break;
    }
    if (text.size() > 10) text.resize(10);
    return text;
}

namespace {

// Blanks are trimmed from both ends of the sender, so the single blank of a message without a
// person becomes empty. The separators stay: format 2 with an empty sender and number 7 gives "
// 7".
std::string rowText(const ThreadMessage& m, int itemFormat, int dateFormat) {
    std::string sender = m.sender;
    while (!sender.empty() && sender.back() == ' ') sender.pop_back();
    while (!sender.empty() && sender.front() == ' ') sender.erase(0, 1);
    const std::string number = std::to_string(m.number);
    const std::string date = ThreadDateText(m.date, dateFormat);
    switch (itemFormat) {
        case 1:
            return sender;
        case 2:
            return sender + " " + number;
        case 3:
            return sender + " " + date;
        case 4:
            return sender + " " + number + " " + date;
        case 5:
            return sender + " " + date + " " + number;
        default:
            return {};
    }
}

}  // namespace

std::vector<ThreadTreeRow> BuildThreadRows(std::vector<ThreadMessage> messages, int itemFormat,
                                           int dateFormat) {
    // The steps below rely on this order: indexOf does a binary search, a smaller index means a
    // smaller number, and replies come out ascending.
    std::sort(messages.begin(), messages.end(),
              [](const ThreadMessage& a, const ThreadMessage& b) { return a.number < b.number; });
    const std::size_t n = messages.size();
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // The entry of a parent number within the thread; kNone when it is not in the thread.
    auto indexOf = [&](std::uint32_t number) {
        auto it =
            std::lower_bound(messages.begin(), messages.end(), number,
                             [](const ThreadMessage& m, std::uint32_t v) { return m.number < v; });
        return it != messages.end() && it->number == number
                   ? static_cast<std::size_t>(it - messages.begin())
                   : kNone;
    };
    std::vector<int> depth(n, 0);
    std::vector<std::size_t> from(n, kNone);  // the parent the depth came from
    std::size_t known = 0;
    while (known < n) {
        bool changed = false;
        // A depth found early in a pass already serves later entries of the same pass. With 2
        // answering 1 and 3 answering 2, one pass gives depths 1, 2 and 3; a reply numbered below
        // its parent may need another pass.
        for (std::size_t i = 0; i < n; ++i) {
            if (depth[i] != 0) continue;
            const std::uint32_t ref = messages[i].parent;
            const std::size_t p = ref == messages[i].number ? kNone : indexOf(ref);
            if (p == kNone) {
                depth[i] = 1;
            } else if (depth[p] == 0) {
                continue;
            } else {
                depth[i] = depth[p] + 1;
                from[i] = p;
            }
            ++known;
            changed = true;
        }
        if (changed) continue;
        // Only messages waiting on a cycle are left. Every one of them leads up into a cycle;
        // the cycle's lowest message heads it, so the replies to the cycle stay beneath it.
        std::size_t i = 0;
        while (depth[i] != 0) ++i;
        // Each message left has its parent in the thread, so indexOf finds an entry at every step.
        // After n steps any tail leading into the cycle is used up and `i` stands on the cycle
        // itself.
        for (std::size_t step = 0; step < n; ++step) i = indexOf(messages[i].parent);
        std::size_t head = i;
        for (std::size_t j = indexOf(messages[i].parent); j != i; j = indexOf(messages[j].parent))
            head = std::min(head, j);
        // `from[head]` stays kNone, which cuts the cycle for the walk below. With 4 answering 6, 6
        // answering 4 and 9 answering 6, message 4 gets depth 1; the next pass gives 6 depth 2 and
        // 9 depth 3.
        depth[head] = 1;
        ++known;
    }

    std::vector<ThreadTreeRow> rows;
    rows.reserve(n + 1);
    rows.push_back({});
    std::vector<bool> placed(n, false);
    std::vector<std::size_t> path;
    std::size_t nextTop = 0;
    for (;;) {
        if (path.empty()) {
            while (nextTop < n && (placed[nextTop] || depth[nextTop] != 1)) ++nextTop;
            if (nextTop == n) break;
            path.push_back(nextTop);
        }
        const std::size_t top = path.back();
        // A message is on top of the path again after each of its replies is finished, so its row
        // is written on the first visit only.
        if (!placed[top]) {
            placed[top] = true;
            rows.push_back({rowText(messages[top], itemFormat, dateFormat), depth[top] == 1 ? 1 : 2,
                            depth[top] - 1, messages[top].number});
        }
        std::size_t reply = kNone;
        for (std::size_t i = 0; i < n && reply == kNone; ++i)
            if (from[i] == top && !placed[i]) reply = i;
        if (reply != kNone)
            path.push_back(reply);
        else
            path.pop_back();
    }
    return rows;
}

}  // namespace qv
