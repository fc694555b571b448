// request: the hex text of one addressed-protocol request, built by the same
// function as the Service tab's "Создать запрос" from the same choices.

#include <map>

#include "cli/commands.h"
#include "cli/words.h"
#include "sensor/remote_request.h"

namespace vm::cli {

namespace {

// The request words, in the order of the tab's request-type list.
const WordTable kRequestWords = {{"read", kRequestTypeTexts[0]},
                                 {"full", kRequestTypeTexts[1]},
                                 {"empty", kRequestTypeTexts[2]},
                                 {"settings", kRequestTypeTexts[3]}};

// One row per option: the loop in run_request checks every option given against this table, so an
// option without a row here is refused as unknown.
struct RequestOption {
    const char* name;
    // takes() looks for whole words between blanks, so the words must be separated by exactly one
    // blank.
    const char* forRequests;  // the request words that take it, blank-separated
    // With nullptr the loop in run_request lets any text through; a bad number shows up only when
    // build_request_string returns nothing.
    const WordTable* words;   // the values allowed; none for a number
};

const RequestOption kOptions[] = {
    {"--address", "read full empty settings", nullptr},
    {"--level", "full empty", nullptr},
    {"--range", "settings", &kRangeWords},
    {"--thermal-compensation", "settings", &kSwitchWords},
    {"--self-generation", "settings", &kSwitchWords},
    {"--filter", "settings", &kFilterWords},
};

// Blanks are put around both the list and the word so that only whole words match: "full" is found
// in " full empty ", while "ful" would not be.
bool takes(const RequestOption& option, const std::string& request) {
    const std::string list = std::string(" ") + option.forRequests + " ";
    return list.find(" " + request + " ") != std::string::npos;
}

const RequestOption* option_named(const std::string& name) {
    for (const RequestOption& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

}  // namespace

// Checks run from the request word to its options to the required ones, and the first failure ends
// the command with a usage error. The form is filled only after all of them pass.
int run_request(const Invocation& inv, Io& io) {
    if (inv.args.empty())
        return usage_error(io, "request: which request? " + allowed_words(kRequestWords));
    const std::string& request = inv.args[0];
    const std::optional<std::string> type = text_of_word(kRequestWords, request);
    if (!type) return usage_error(io, "request: '" + request + "' is not one of " + allowed_words(kRequestWords));

    if (inv.args.size() > 1) return usage_error(io, "request: unexpected '" + inv.args[1] + "'");
    std::map<std::string, std::string> given;
    for (const auto& [name, value] : inv.options) {
        const RequestOption* option = option_named(name);
        if (!option) return usage_error(io, "request: unknown option '" + name + "'");
        if (!takes(*option, request)) return usage_error(io, "request " + request + " takes no " + name);
        if (option->words && !text_of_word(*option->words, value))
            return usage_error(io, "request: " + name + " '" + value + "' is not one of " +
                                       allowed_words(*option->words));
        // Should a name come up twice, the later value replaces the earlier one.
        given[name] = value;
    }
    // This must come before the form is filled: operator[] on the map yields an empty string for a
    // missing key.
    if (!given.count("--address")) return usage_error(io, "request " + request + " needs --address N (1..255)");
    if ((request == "full" || request == "empty") && !given.count("--level"))
        return usage_error(io, "request " + request + " needs --level COUNT (0..4294967295)");

    RemoteRequestForm form;
    form.Zapr = *type;
    form.valueIPforGen = given["--address"];
    // Empty for read and settings, which do not take --level.
    form.Newlevel = given["--level"];
    // The dereference relies on the loop above having checked each given value against the same
    // table, and on every fallback being a word of its table.
    auto word = [&](const char* name, const WordTable& table, const char* fallback) {
        return *text_of_word(table, given.count(name) ? given[name] : fallback);
    };
    form.NewVarD = word("--range", kRangeWords, "1023") == "1";
    form.NewvarT = word("--thermal-compensation", kSwitchWords, "off") == "1";
    form.NewvarG = word("--self-generation", kSwitchWords, "off") == "1";
    form.NewvarS = word("--filter", kFilterWords, "maximum");

    if (const std::optional<std::string> text = build_request_string(form, io.settings.write_access_code)) {
        io.out << *text << "\n";
        return kDone;
    }
    // Nothing was built: the same address in a status request tells which value is at fault.
    RemoteRequestForm probe;
    // A read request takes no option but the address, so if this fails too, the address is at
    // fault. For full with --address 300 --level 5 the probe fails and the address is named; with
    // --address 5 --level abc it succeeds and the level is named.
    probe.Zapr = kRequestTypeTexts[0];
    probe.valueIPforGen = form.valueIPforGen;
    if (!build_request_string(probe, io.settings.write_access_code))
        return usage_error(io, "request: --address '" + form.valueIPforGen + "' is not a whole number from 1 to 255");
    return usage_error(io, "request: --level '" + form.Newlevel + "' is not a whole number from 0 to 4294967295");
}

}  // namespace vm::cli
