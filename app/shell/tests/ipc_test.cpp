/*
 * Calls answer_ipc directly, without a server, using a dispatcher that answers, fails or throws
 * depending on the command name, and checks the status and JSON body of each case; json_quote and
 * refuse_ipc are checked on their own.
 */
#include "quenra/shell/ipc.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quenra {
namespace {

struct Recorder {
  std::vector<std::pair<std::string, std::string>> calls;
  Dispatcher dispatcher() {
    return [this](std::string_view command, std::string_view args) -> CommandAnswer {
      calls.emplace_back(command, args);
      if (command == "nothing") return {true, "null"};
      if (command == "echo") return {true, std::string(args)};
      if (command == "fails") return {false, "piston \"p-1\" not found — sorry"};
      if (command == "throws") throw std::runtime_error("boom");
      return {false, "Command " + std::string(command) + " not found"};
    };
  }
};

// A true answer gives 200 with the result passed through as it is; a false answer, an unknown
// command and a thrown exception each give 400 with their text as a JSON string.
TEST(Ipc, AnswersResultsAndErrorsInTheProtocol) {
  Recorder r;
  const Dispatcher d = r.dispatcher();
  struct Case {
    const char* command;
    const char* body;
    int status;
    const char* reply;
  };
  const Case cases[] = {
      {"nothing", "{}", 200, "null"},
      {"echo", R"({"a":[1,2]})", 200, R"({"a":[1,2]})"},
      {"echo", "", 200, "{}"},  // no body: an empty arguments object
      {"fails", "{}", 400, R"("piston \"p-1\" not found — sorry")"},
      {"nope", "{}", 400, R"("Command nope not found")"},
      {"throws", "{}", 400, R"("boom")"},
      {"seed%5Fdefaults", "{}", 400, R"("Command seed_defaults not found")"},  // the name is decoded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const IpcReply reply = answer_ipc(d, c.command, c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.reply);
  }
}

TEST(Ipc, ErrorTextsThatAreNotUtf8StillGiveJson) {
  // An invalid byte becomes the Unicode replacement character and control characters become JSON
  // escapes, so the quoted text stays valid JSON.
  EXPECT_EQ(json_quote("bad \xff byte"), "\"bad \xEF\xBF\xBD byte\"");
  EXPECT_EQ(json_quote("line\nbreak\t\x01"), R"("line\nbreak\t\u0001")");
  EXPECT_EQ(refuse_ipc(403, "no").status, 403);
  EXPECT_EQ(refuse_ipc(403, "no").body, "\"no\"");
}

}  // namespace
}  // namespace quenra
