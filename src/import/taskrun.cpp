#include "import/taskrun.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/filelayer.h"
#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "runtime/threads.h"

namespace qv {
namespace {

// The record images as the run hands them on: task, import definition, task definition.
constexpr std::size_t kTaskBytes = 96;
constexpr std::size_t kBatchBytes = 177;
constexpr std::size_t kTimeBytes = 13;

struct RunStores {
    std::array<std::uint8_t, kTaskBytes> task{};
    std::array<std::uint8_t, kBatchBytes> batch{};
    std::array<std::uint8_t, kTimeBytes> time{};
    std::int32_t busyWindows = 0;
};

RunStores& stores() {
    static RunStores s;
    return s;
}

template <std::size_t N>
void storeFrom(std::array<std::uint8_t, N>& store, std::int32_t length, const void* address) {
    store.fill(0);
    if (address == nullptr || length <= 0) return;
    std::memcpy(store.data(), address, std::min<std::size_t>(N, static_cast<std::size_t>(length)));
}

template <std::size_t N>
void copyTo(const std::array<std::uint8_t, N>& store, std::int32_t length, void* address) {
    if (address == nullptr || length <= 0) return;
    std::memcpy(address, store.data(), std::min<std::size_t>(N, static_cast<std::size_t>(length)));
}

}  // namespace

std::uint8_t NextTask(std::uint8_t code, std::int32_t length, void* address) {
    RunStores& s = stores();
    switch (code) {
        case 10:
            if (Mem.DoTask != 6) post(kFrameThread, kNextBatchEvent);
            break;
        case 11:
            s.task.fill(0);
            s.batch.fill(0);
            s.time.fill(0);
            break;
        case 12:
            ++s.busyWindows;
            break;
        case 13:
            return s.busyWindows != 0 ? 1 : 0;
        case 14:
            s.busyWindows = s.busyWindows > 0 ? s.busyWindows - 1 : 0;
            break;
        case 16:
            copyTo(s.task, length, address);
            break;
        case 17:
            storeFrom(s.batch, length, address);
            break;
        case 18:
            copyTo(s.batch, length, address);
            break;
        case 19:
            storeFrom(s.time, length, address);
            break;
        case 20:
            copyTo(s.time, length, address);
            break;
        default:
            break;
    }
    return 0;
}

void SetBatchResult(std::uint8_t result, std::int32_t seconds) {
    if (Mem.DoTask == 6) return;
    NextTask(20, static_cast<std::int32_t>(TIM.file.recordSize()), TIM.file.record());
    const std::string image(reinterpret_cast<const char*>(TIM.file.record()),
                            TIM.file.recordSize());
    OP_CLOSE(kOpen, 35);
    // The stored record is fetched under a hold and takes the run's copy with its result.
    if (HoldRec(TIM.file, TIM.TASKKEY, 1, 5)) {
        std::memcpy(TIM.file.record(), image.data(), image.size());
        TIM.RESULTCODE = result;
        TIM.EVENTTIME = result == 1 ? seconds : 0;
        UppDat(TIM.file, kOpChange, kReport);
    }
    OP_CLOSE(kClose, 35);
    NextTask(10);
}

}  // namespace qv
