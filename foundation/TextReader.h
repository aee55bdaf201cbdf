#pragma once
// Reading of one current text: lines, tokens, fields, directive lines and
// captions. A text is bytes of the game's code page (a lead byte and its trail
// byte are one character and are never split); lines end with LF, usually
// CR LF. A line whose first token begins with "##" is a comment, one whose
// first token begins with a single "#" a directive; others are data lines.
// There is one current text: opening a text or looking up a caption ends the
// reading of the previous one.
#include <cstdint>

#include "foundation/Types.h"

class CTextReader {
 public:
  CTextReader() = default;
  virtual ~CTextReader() = default;
  CTextReader(const CTextReader&) = delete;
  CTextReader& operator=(const CTextReader&) = delete;

  // Makes the named text current with the cursor at its start; 1 when it
  // exists and is not empty, else 0.
  int OpenText(const char* name);
  // Makes a block of bytes the current text; the caller keeps it alive while
  // it is read. 1 when it is not empty.
  int AttachText(const char* data, int32_t size);
  // Forgets the current text. Returns 1.
  int CloseText();

  // The first token of the line from the cursor (spaces and LFs before it are
  // skipped; a space, TAB, CR or LF ends it), without moving. 0 at the end.
  int ReadToken(CString& out);
  // The rest of the line up to CR or LF; with `next` the cursor then moves to
  // the next data line. 0 at the end.
  int ReadLine(CString& out, int next);
  // Everything up to the next '#' or the end, line breaks included; with
  // `next` the cursor moves to that '#'. 0 at the end.
  int ReadBlock(CString& out, int next);
  // The non-empty fields of the line, split at spaces and TABs; with `next`
  // the cursor then moves to the next data line. 0 at the end.
  int ReadLineFields(CStringArray& out, int next);
  // Past the next LF; 0 (cursor at the end) when there is none.
  int NextLine();
  // To the next line, then past every comment line; 1 at the start of a line
  // that is no comment (an empty line counts), 0 at the end.
  int SkipComments();
  // From the current line onward: with a null key the next directive line;
  // with a one-word key a line whose first token is that key exactly; with
  // several words (cut at single spaces) a line whose first fields, lower-cased,
  // are those words. Leaves the cursor at the line's start; 0 at the end.
  int FindLine(const char* key);
  // The caption of key: the text "string " + key up to its first '#', without
  // trailing CR and LF. A missing or empty caption gives the key itself and 0.
  // The current text is forgotten afterwards.
  int FindString(const char* key, CString& out);

  bool AtEnd() const { return !m_Start || m_Cursor >= m_Start + m_Size; }

 protected:
  // The data of the named text (its size through `size`), or null.
  virtual const char* LookupText(const char* name, int32_t* size);

 private:
  const char* End() const { return m_Start + m_Size; }
  // Bytes of the character at p, within the text.
  int CharAt(const char* p) const;
  // First token of the line at p, not crossing into the next line.
  CString LineToken(const char* p) const;
  void FieldsOf(const char* p, CStringArray& out) const;

  const char* m_Cursor = nullptr;
  const char* m_Start = nullptr;
  int32_t m_Size = 0;
};

// Removes the longest run of trailing characters that all belong to `set`
// (a two-byte character never does). An empty or null set does nothing.
void TrimRightChars(CString& text, const char* set);
