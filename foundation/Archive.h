#pragma once
// Objects that store and load themselves through an archive, and that the
// program can make from their class name alone.
#include <string_view>

class CArchive;
class CObject;
class CSave;

// A class known by its name: the name and how to make an object of it.
struct CRuntimeClass {
  const char* m_ClassName;
  CObject* (*m_CreateObject)();

  // A new object of the class (the caller owns it).
  CObject* CreateObject() const { return m_CreateObject(); }
  // The class known by that name, or null.
  static const CRuntimeClass* FromName(std::string_view name);
  // Makes the class known by its name; the first of a name stays.
  static void Register(const CRuntimeClass& runtimeClass);
};

// The base of the objects an archive stores.
class CObject {
 public:
  virtual const CRuntimeClass* GetRuntimeClass() const = 0;
  virtual ~CObject() = default;
  virtual void Serialize(CArchive& archive) = 0;
};

// A stream used in one direction: objects write themselves to its file, or
// read themselves from it.
class CArchive {
 public:
  enum EMode { kStore, kLoad };

  CArchive(CSave& file, EMode mode) : m_File(file), m_Mode(mode) {}
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsLoading() const { return m_Mode == kLoad; }
  bool IsStoring() const { return m_Mode == kStore; }
  CSave& GetFile() { return m_File; }
  // Every byte goes straight to the file: nothing is held back to write.
  void Flush() {}

 private:
  CSave& m_File;
  EMode m_Mode;
};
