/*
 * Keeps a table from code numbers to callbacks, filled by the two register functions and searched
 * by SemaFore; a window is stored as a service that starts it and returns 0.
 */
#include "core/semafore.h"

#include <map>
#include <utility>

#include "runtime/threads.h"

namespace qv {
namespace {

// Filled while the program starts, read-only afterwards.
std::map<std::uint8_t, std::function<std::uint8_t()>>& codes() {
    static std::map<std::uint8_t, std::function<std::uint8_t()>> table;
    return table;
}

}  // namespace

void RegisterSemaFore(std::uint8_t code, std::function<std::uint8_t()> service) {
    // A second registration of the same code replaces the first.
    codes()[code] = std::move(service);
}

void RegisterSemaForeWindow(std::uint8_t code, std::function<void()> window) {
    RegisterSemaFore(code, [window = std::move(window)] {
        startWindow(window);
        return std::uint8_t{0};
    });
}

std::uint8_t SemaFore(std::uint8_t code) {
    const auto it = codes().find(code);
    return it != codes().end() ? it->second() : 0;
}

bool SemaForeKnows(std::uint8_t code) {
    return codes().count(code) != 0;
}

}  // namespace qv
