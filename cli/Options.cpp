#include "cli/Options.hpp"

#include <charconv>
#include <ostream>

namespace cli {
namespace {

constexpr size_t kLabelWidth = 32;

bool parseBool(const std::string& s, bool* out) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") {
    *out = true;
    return true;
  }
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") {
    *out = false;
    return true;
  }
  return false;
}

// How help shows an option, and so how messages name it.
std::string label(const std::string& name) {
  return (name.size() == 1 ? "-" : "--") + name;
}

bool parseInt64(const std::string& s, int64_t* out) {
  std::string_view v = s;
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  if (v.empty() || v[0] == '+') return false;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), *out);
  return ec == std::errc() && end == v.data() + v.size();
}

}  // namespace

void Options::addText(std::string name, std::string* target, std::string help,
                      std::string valueName) {
  options_.push_back({std::move(name), Kind::kText, target, std::move(help), std::move(valueName),
                      target->empty() ? "" : "\"" + *target + "\""});
}

void Options::addBool(std::string name, bool* target, std::string help) {
  options_.push_back({std::move(name), Kind::kBool, target, std::move(help), "", ""});
}

void Options::addInt64(std::string name, int64_t* target, std::string help) {
  options_.push_back({std::move(name), Kind::kInt64, target, std::move(help), "N",
                      *target ? std::to_string(*target) : ""});
}

void Options::addMulti(std::string name, std::vector<std::string>* target, std::string help,
                       std::string valueName) {
  options_.push_back(
      {std::move(name), Kind::kMulti, target, std::move(help), std::move(valueName), ""});
}

const Options::Option* Options::find(const std::string& name) const {
  for (const Option& o : options_)
    if (o.name == name) return &o;
  return nullptr;
}

bool Options::set(const Option& opt, const std::string& value, std::string* err) const {
  switch (opt.kind) {
    case Kind::kText:
      *static_cast<std::string*>(opt.target) = value;
      return true;
    case Kind::kMulti:
      static_cast<std::vector<std::string>*>(opt.target)->push_back(value);
      return true;
    case Kind::kBool:
      if (parseBool(value, static_cast<bool*>(opt.target))) return true;
      *err = "invalid boolean value \"" + value + "\" for " + label(opt.name);
      return false;
    case Kind::kInt64:
      if (parseInt64(value, static_cast<int64_t*>(opt.target))) return true;
      *err = "invalid value \"" + value + "\" for " + label(opt.name) + ": not a whole number";
      return false;
  }
  return false;
}

Options::Result Options::parse(const std::vector<std::string>& args, std::string* err) {
  rest_.clear();
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // "-" alone is an argument too
    if (arg == "--") {
      ++i;
      break;
    }
    std::string body = arg.substr(arg[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      *err = "bad flag syntax: " + arg;
      return Result::kError;
    }
    std::string name = body, value;
    bool hasValue = false;
    if (size_t eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    const Option* opt = find(name);
    if (!opt) {
      if (name == "h" || name == "help") return Result::kHelp;
      *err = "flag provided but not defined: " + label(name);
      return Result::kError;
    }
    if (opt->kind == Kind::kBool && !hasValue) {
      *static_cast<bool*>(opt->target) = true;
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        *err = "flag needs an argument: " + label(name);
        return Result::kError;
      }
      value = args[++i];
    }
    if (!set(*opt, value, err)) return Result::kError;
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Result::kOk;
}

void Options::printOptions(std::ostream& out) const {
  out << synopsis_ << "\n";
  for (const Option& o : options_) {
    std::string text = label(o.name);
    if (o.kind != Kind::kBool) text += " " + o.valueName;
    if (o.kind == Kind::kMulti) text += "...";
    if (text.size() < kLabelWidth) text.resize(kLabelWidth, ' ');
    out << "  " << text << " " << o.help;
    if (!o.defaultText.empty()) out << " (default " << o.defaultText << ")";
    out << "\n";
  }
}

std::optional<int> parseCommandLine(Options& options, const std::vector<std::string>& args,
                                    std::ostream& out, std::ostream& err) {
  std::string message;
  switch (options.parse(args, &message)) {
    case Options::Result::kOk:
      return std::nullopt;
    case Options::Result::kHelp:
      options.printOptions(out);
      return 0;
    case Options::Result::kError:
      if (!options.prefix().empty()) err << options.prefix() << " ";
      err << message << "\n";
      options.printOptions(err);
      return 2;
  }
  return 2;
}

}  // namespace cli
