#include <thread>

#include "backend/notice.h"

namespace morvane {
namespace {

// Until the notice program is built, every warning fails at once, so the
// actions still run at their moments.
class Unshown : public ShownNotice {
  public:
    explicit Unshown(Notices::Ended ended)
        : reporter_([ended = std::move(ended)] {
              ended({std::nullopt, "the notice program is not built"});
          }) {}
    ~Unshown() override { reporter_.join(); }

  private:
    std::thread reporter_;
};

class NoNotices : public Notices {
  public:
    std::unique_ptr<ShownNotice> show(const NoticeRequest&, Ended ended) override {
        return std::make_unique<Unshown>(std::move(ended));
    }
};

}  // namespace

std::unique_ptr<Notices> make_notices() { return std::make_unique<NoNotices>(); }

}  // namespace morvane
