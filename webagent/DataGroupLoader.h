// Where the data groups are read from, and how a group reaches its member tags.
#pragma once

#include <functional>
#include <string>

namespace wa {

class DataGroup;

class DataGroupLoader {
 public:
  // Gives the named tag the group when such a tag is registered; other names are ignored.
  using TagBinder = std::function<void(const std::string &tag, DataGroup &group)>;

  // directory is the web-agent directory and ends with '/'. Creates the "Default" group with
  // the levels of webagent.ini's [Default] section (read 2 and write 0 without one); a
  // "Default" group that exists already takes those levels.
  explicit DataGroupLoader(const std::string &directory, TagBinder binder = {});

  const std::string &GetDirectory() const { return directory_; }
  void Bind(const std::string &tag, DataGroup &group) const {
    if (binder_) binder_(tag, group);
  }

 private:
  std::string directory_;
  TagBinder binder_;
};

}  // namespace wa
