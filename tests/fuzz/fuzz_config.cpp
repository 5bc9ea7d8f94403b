// The runner's check of one task record, on records read from any JSON text
// (an object, or each object of a list). It answers a validated record or a
// reason, never both, never an exception; a validated record holds what the
// record says. Only the check runs: no action is ever started.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "backend/runner/get_job.h"
#include "fuzz_check.h"

using morvane::Json;

namespace {

void check(const Json& record) {
    const morvane::Result<morvane::Config> checked = morvane::validate_config(record);
    const std::string shown = record.dump();
    FUZZ_REQUIRE(checked.ok() == checked.error().empty(),
                 shown + ": a record and a reason, or neither");
    if (!checked) return;
    const morvane::Config& config = *checked;
    const Json& act = record.at("act");
    const Json& fac = record.at("fac");
    // A 自定义 or 局域网 action's parameters come back as they are stored
    // (a MAC address normalized).
    Json parameters = act.at(1);
    const auto found = morvane::find_action(act.at(0).get<std::string>(), parameters);
    FUZZ_REQUIRE(found.ok() && config.act.first == *found && config.act.first != nullptr,
                 shown + ": another action");
    FUZZ_REQUIRE(config.act.second == parameters && config.act.second.is_object(),
                 shown + ": other action arguments");
    FUZZ_REQUIRE(config.fac.first == fac.at(0), shown + ": another trigger name");
    FUZZ_REQUIRE(morvane::read_trigger(fac.at(1)).ok(), shown + ": a trigger its reader refuses");
    FUZZ_REQUIRE(config.name == record.at("name") && config.is_enable == record.at("is_enable"),
                 shown + ": another name or state");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Nothing here runs a command; should anything try, it finds none.
    setenv("PATH", "/nonexistent", 1);
    setenv("TZ", "Asia/Shanghai", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The JSON library's own reading is not what is checked here.
    const Json document = Json::parse(reinterpret_cast<const char*>(data),
                                      reinterpret_cast<const char*>(data) + size, nullptr, false);
    if (document.is_object()) check(document);
    if (document.is_array())
        for (const Json& element : document)
            if (element.is_object()) check(element);
    return 0;
}
