// Carrying a file's extended attributes, its POSIX access ACL among them,
// over to the file that replaces it.
#ifndef EXTENDEDATTRIBUTES_H
#define EXTENDEDATTRIBUTES_H

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// The names of PATH's extended attributes; none where it has none or the
// file system keeps none.
inline std::vector<std::string> extendedAttributeNames(const std::string& path)
{
  std::vector<std::string> names;
  const ssize_t size = listxattr(path.c_str(), nullptr, 0);
  if (size <= 0) {
    return names;
  }
  std::vector<char> list(static_cast<std::size_t>(size));
  const ssize_t got = listxattr(path.c_str(), list.data(), list.size());
  for (ssize_t at = 0; at < got; at += static_cast<ssize_t>(std::strlen(&list[at])) + 1) {
    names.emplace_back(&list[at]);
  }
  return names;
}

// Gives TO the extended attributes of FROM and removes those FROM lacks,
// each where the process may. Returns false, with errno set, only when the
// access ACL could not be made the same: the ACL grants rights that the
// mode alone does not show.
inline bool copyExtendedAttributes(const std::string& from, const std::string& to)
{
  static const std::string accessAcl = "system.posix_acl_access";
  bool aclKept = true;
  int aclError = 0;
  const std::vector<std::string> wanted = extendedAttributeNames(from);
  for (const std::string& name : extendedAttributeNames(to)) {
    bool keep = false;
    for (const std::string& other : wanted) {
      keep = keep || other == name;
    }
    if (!keep && removexattr(to.c_str(), name.c_str()) != 0 && name == accessAcl) {
      aclKept = false;
      aclError = errno;
    }
  }
  for (const std::string& name : wanted) {
    const ssize_t size = getxattr(from.c_str(), name.c_str(), nullptr, 0);
    std::vector<char> value(static_cast<std::size_t>(size > 0 ? size : 0));
    const bool copied = size >= 0 &&
                        getxattr(from.c_str(), name.c_str(), value.data(), value.size()) == size &&
                        setxattr(to.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
    if (!copied && name == accessAcl) {
      aclKept = false;
      aclError = errno;
    }
  }
  errno = aclError;
  return aclKept;
}

#endif
