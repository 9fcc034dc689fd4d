#include "callflow/ChartBuilder.h"

#include <string>
#include <unordered_set>

#include "base/OrderedMap.h"
#include "callflow/MessageRows.h"
#include "model/MessageList.h"

namespace qv::callflow {

std::shared_ptr<mscDraw> BuildChart(const MessageList& list, bool removeDuplicates, BuildStats* stats) {
    auto chart = std::make_shared<mscDraw>();
    chart->InitMarginsAndSpacing(kLeftMargin, kTopMargin, kRowHeight, kColumnSpacing);
    chart->ReserveRows(static_cast<size_t>(list.GetNumMessages()));

    BuildStats counts;
    std::unordered_set<std::string, qv::StringHash, std::equal_to<>> endpoints;
    std::unordered_set<std::string, qv::StringHash, std::equal_to<>> hashes;
    std::string source, destination;
    list.ForEachMessage([&](const MessagePtr& m) {
        if (removeDuplicates) {
            const std::string& hash = m->GetMsgHash();
            if (!hash.empty() && !hashes.insert(hash).second) {
                ++counts.duplicates;
                return;
            }
        }
        if (!MessageEndpoints(*m, source, destination)) {
            ++counts.withoutRow;
            return;
        }
        if (endpoints.find(source) == endpoints.end()) {
            chart->AddDevice(source);
            endpoints.insert(source);
        }
        if (endpoints.find(destination) == endpoints.end()) {
            chart->AddDevice(destination);
            endpoints.insert(destination);
        }
        chart->AddMessageRow(m, source, destination);
        ++counts.rows;
    });
    if (stats) *stats = counts;
    return chart;
}

}  // namespace qv::callflow
