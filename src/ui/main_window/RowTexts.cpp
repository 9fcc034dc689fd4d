#include "ui/main_window/RowTexts.h"

#include "decoders/sccp_mgcp_h323/SkinnyMessage.h"

namespace qv::ui {

RowTextArray MessageRowTexts(Message& m) {
    RowTextArray row = qv::app::BuildMessageRow(m);
    if (m.getMsgType() == kMsgTypeSccp && row[2].empty()) {
        auto* sccp = dynamic_cast<SkinnyMessage*>(&m);
        if (sccp && !sccp->IsKeepalive()) row[2] = "not found";
    }
    return row;
}

}  // namespace qv::ui
