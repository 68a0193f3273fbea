#pragma once
// What an operation on a module tells its client while it runs, from the module's thread; the
// result comes back when it ends. The client renders them (korva-cli's lines and records, the
// station window's tiles).

#include "config/field_table.h"
#include "link/session_events.h"
#include "production/module_result.h"

#include <optional>
#include <string>

namespace korva {

class OperationEvents {
public:
    virtual ~OperationEvents() = default;
    // where: the module, the operation and its phase so far.
    virtual void Progress(const ModuleResult& where, const korva::Progress& progress) = 0;
    // verify: a field whose value differs between the file and the module, each value as UTF-8;
    // a secret field's values are not given.
    virtual void Difference(const ModuleResult& where, const Field& field,
                            const std::optional<std::string>& file,
                            const std::optional<std::string>& module) = 0;
    // read: the configuration file's text, for standard output.
    virtual void Data(std::string bytes) = 0;
};

} // namespace korva
