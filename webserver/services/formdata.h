// Form data of a request: the query string of a GET or the body of a POST, split raw at '&' and
// then at the first '=', each name and value decoded exactly once into the request's own copy.
// The raw text itself is never changed.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace wscore {
struct WBSORequest;
}

namespace wssvc {

struct FormData {
  std::string Raw;
  std::vector<std::pair<std::string, std::string>> Items;  // decoded, in order
};

// In place: '%' and two hexadecimal digits become that byte, '+' a blank when plus_set holds
// '+'; a '%' without two hexadecimal digits stays. text.
char *UrlDecode(char *text, const char *plus_set);

// Splits and decodes raw ('+' is a blank). Items stop at a CR or LF.
FormData parse_form_data(const char *raw, size_t length);

// The query of a GET or M-GET, the received body of a POST or M-POST, else "".
std::string request_method_data(const wscore::WBSORequest *request);

// The value of the last item whose name equals key (ignoring case), or null.
const std::string *LookupParameter(const FormData &form, const char *key);

// The whole method data decoded once with plus_set (server-support request 2007); "" for other
// methods.
std::string ParseMethodData(const FormData &form, const char *plus_set);

}  // namespace wssvc
