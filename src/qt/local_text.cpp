#include "qt/local_text.h"

#include "core/date_time.h"

namespace morvane {

QString local_text(std::time_t moment) {
    return QString::fromStdString(format_date_time(to_local(moment)));
}

}  // namespace morvane
