/*
 * Binds the command table's four fact functions into one CommandFacts.
 */
#include "quenra/shell/backend.h"

namespace quenra {

CommandFacts command_facts() { return {&command_body_bound, &command_is_stateless, &args_parse_cost, &command_writes}; }

}  // namespace quenra
