// A page tag: a name in the process-wide tag registry and the data it prints into pages.
//
// Render modes: 0 the plain tag, 1 the tag with the suffix "raw" (values as byte codes), 2 the
// tag with the suffix "access" (the data group's rights as a number: 1 read, 2 write).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace wa {

class DataGroup;

inline constexpr int TAG_MODE_NORMAL = 0;
inline constexpr int TAG_MODE_RAW = 1;
inline constexpr int TAG_MODE_ACCESS = 2;

class VeltraTagAbstract {
 public:
  // Registers the tag under its name, and the registry takes ownership of it. When the name is
  // already registered the registry keeps its own tag: the new one is the caller's to delete.
  explicit VeltraTagAbstract(const std::string &name);
  // Does not unregister: tags are deleted by DeleteAllTags.
  virtual ~VeltraTagAbstract();
  VeltraTagAbstract(const VeltraTagAbstract &) = delete;
  VeltraTagAbstract &operator=(const VeltraTagAbstract &) = delete;

  std::string GetName() const { return name_; }

  virtual void Render(std::ostream &out, int mode) = 0;
  virtual void SetDataGroup(DataGroup *group) = 0;
  // Writes a value (of the row with that index); false here.
  virtual bool SetValue(const std::string &value, const std::string &row_index,
                        const std::string &context);
  // A direct read of one cell past the cache; "" here.
  virtual std::string FetchValue(const std::string &row_index);
  virtual bool IsWritable();
  virtual bool IsCached() = 0;
  virtual void Invalidate() = 0;

 protected:
  // The JavaScript constructor of the tag's objects: "function c<name>(fields) {", a line
  // "this.<field> = <field>;" for each field, then "   }" and an empty line.
  void RenderConstructor(std::ostream &out, const std::vector<std::string> &fields) const;

 private:
  std::string name_;
};

// The number printed in access mode, and that of a struct's or a table's own group (0 without
// one).
int AccessFlags(bool can_read, bool can_write);
int GroupAccessFlags(const DataGroup *group);

}  // namespace wa
