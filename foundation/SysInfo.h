#pragma once
// What the program learns about the host at start-up: system family, name and
// version, memory figures, processor extensions, and the computer and user
// names. The names stay inside the record: nothing reads, logs or prints them.
#include "foundation/GameBase.h"
#include "platform/SysInfo.h"

class CSysInfo : public CGameBase {
 public:
  // Flag bits of the record.
  enum : uint32_t {
    kFlagMmx = 0x8,  // always set once the record is built
    kFlagSse = 0x10,
    kFlagWin32s = 0x20,
    kFlagWin95 = 0x40,
    kFlagWin98 = 0x80,
    kFlagWinNT = 0x100,
  };

  // Collects everything (Create).
  CSysInfo() { Create(); }
  ~CSysInfo() override { Destroy(); }

  int Create() override;
  void Destroy() override {}
  const char* GetClassName() const override { return "CSysInfo"; }
  int GetClassId() const override { return 13; }

  // The collection from given host records, in the order Create takes them.
  void Collect(const plat::SOsVersion& os, const plat::SMemoryStatus& memory, const plat::SProcessorInfo& cpu);

  const CString& GetOsName() const { return m_OsName; }
  const CString& GetOsVersion() const { return m_OsVersion; }
  const CString& GetServicePack() const { return m_ServicePack; }
  const plat::SMemoryStatus& GetMemoryStatus() const { return m_Memory; }
  const plat::SProcessorInfo& GetProcessor() const { return m_Processor; }
  const plat::SOsVersion& GetVersionRecord() const { return m_Version; }

 private:
  CString m_ComputerName;
  CString m_UserName;
  CString m_OsName;
  CString m_OsVersion;
  CString m_ServicePack;
  plat::SMemoryStatus m_Memory;
  plat::SProcessorInfo m_Processor;
  plat::SOsVersion m_Version;
};

extern CSysInfo g_SysInfo;
