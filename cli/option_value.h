// How the tools (tagwell, tagwell-sim) take an option's value: "--name VALUE"
// and "--name=VALUE" alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tagwell::cli {

// Whether arguments[i] is the option name with its value. For "--name VALUE"
// i moves on to the value; a name with nothing after it is an error ("NAME
// needs a value"), the value left empty. False, with nothing changed, when
// the word is another.
inline bool option_value(const std::vector<std::string> &arguments, std::size_t &i, const std::string &name,
                         std::string &value, std::string &error) {
    const std::string &argument = arguments[i];
    if (argument.rfind(name + "=", 0) == 0) {
        value = argument.substr(name.size() + 1);
        return true;
    }
    if (argument != name) return false;
    if (i + 1 >= arguments.size()) {
        error = name + " needs a value";
        value.clear();
        return true;
    }
    value = arguments[++i];
    return true;
}

} // namespace tagwell::cli
