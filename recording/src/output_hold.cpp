#include "output_hold.h"

#include <memory>

#include "zrsp/mpeg4_headers.h"

namespace zrsp::recording {

void OutputHold::Pass(Packet* p) {
    if (p->type != MediaType::kVideo || p->size == 0) return;
    if (!carry_.empty() && !(p->flags & kPacketPlaceholder)) {
        // One buffer for the headers and the picture: a decoder takes the
        // packet whole. Only key frames after such headers pay for it.
        auto joined = std::make_shared<std::vector<uint8_t>>();
        joined->reserve(carry_.size() + p->size);
        joined->assign(carry_.begin(), carry_.end());
        joined->insert(joined->end(), p->data, p->data + p->size);
        carry_.clear();
        p->data = joined->data();
        p->size = joined->size();
        p->owner = std::shared_ptr<const uint8_t>(joined, joined->data());
    }
    const size_t headers = TrailingHeadersAt(p->data, p->size);
    if (headers < p->size) {
        carry_.insert(carry_.end(), p->data + headers, p->data + p->size);
        p->size = headers;
    }
}

}  // namespace zrsp::recording
