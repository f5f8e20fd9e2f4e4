// The template tokenizer: the class of a token is chosen by its first character.
//   ' '            a run of blanks
//   '<'            a tag, up to and including the next '>'; a CR, LF or '<' before it ends
//                  the token before that character
//   '\' or control that single character (CR, LF, TAB, ...)
//   anything else  a word, up to the next blank, '<', '\' or control character
// The character that ends a token is given back and starts the next one.
#pragma once

#include <cstddef>

namespace wssvc {

inline bool form_token_control(int c) { return c < 0x20 || c == 0x7F; }

// Src has int getc() (0..255, -1 at the end) and void ungetc(int). A token longer than
// size - 1 characters is cut there: the result is then size and the next character starts the
// next token. Otherwise the number of characters; 0 at the end. buffer is always terminated.
template <typename Src>
int read_form_token(Src &src, char *buffer, size_t size) {
  if (size < 2) {
    if (size == 1) buffer[0] = '\0';
    return 0;
  }
  int first = src.getc();
  if (first < 0) {
    buffer[0] = '\0';
    return 0;
  }
  size_t n = 0;
  buffer[n++] = static_cast<char>(first);
  int result = 1;
  if (first != '\\' && !form_token_control(first)) {
    for (;;) {
      int c = src.getc();
      if (c < 0) break;
      bool ends;
      if (first == ' ')
        ends = c != ' ';
      else if (first == '<')
        ends = c == '\r' || c == '\n' || c == '<';
      else
        ends = c == ' ' || c == '<' || c == '\\' || form_token_control(c);
      if (ends) {
        src.ungetc(c);
        break;
      }
      if (n == size - 1) {  // the token goes on past the buffer: cut it here
        src.ungetc(c);
        buffer[n] = '\0';
        return static_cast<int>(size);
      }
      buffer[n++] = static_cast<char>(c);
      if (first == '<' && c == '>') break;
    }
    result = static_cast<int>(n);
  }
  buffer[n] = '\0';
  return result;
}

}  // namespace wssvc
