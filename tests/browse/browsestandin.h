// Test support: a stand-in for the forum browse, registered as "BrowseMsgNmbr", that records
// the events the tool windows post to it.
#pragma once

#include <vector>

#include "browse/browseservices.h"
#include "frame/commands.h"
#include "runtime/threads.h"

namespace qvtest {

struct BrowseStandIn {
    BrowseStandIn() {
        context.onUserEvent = [this](int event) { events.push_back(event); };
        qv::TmCreate(&context, qv::kBrowseMsgNmbrName, qv::kNotToolsGroup);
    }
    ~BrowseStandIn() { qv::TmDestroy(qv::kBrowseMsgNmbrName); }

    qv::WindowContext context;
    std::vector<int> events;
};

}  // namespace qvtest
