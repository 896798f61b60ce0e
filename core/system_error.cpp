/*
 * Turns an error number into a Chinese phrase, with a fixed phrase for common file-access errors
 * and the platform's own text for the rest.
 */
#include "core/system_error.h"

#include <cerrno>
#include <string>

#include "core/platform/files.h"

namespace veilwright {

std::string system_error_zh(int errnum) {
  switch (errnum) {
    case EACCES:
    case EPERM:
      return "权限不足";
    case ENOENT:
      return "文件或文件夹不存在";
    case ENOSPC:
      return "磁盘空间不足";
#ifdef EDQUOT  // not among the Windows C runtime's numbers
    case EDQUOT:
      return "超出磁盘配额";
#endif
    case ENAMETOOLONG:
      return "文件名过长";
    case EISDIR:
      return "是一个文件夹";
    case ENOTDIR:
      return "路径中的某一部分不是文件夹";
    case EROFS:
      return "文件系统为只读";
    case ELOOP:
      return "符号链接层级过多或形成循环";
    case EEXIST:
      return "文件已存在";
    case EBUSY:
      return "设备或资源忙";
    case EMFILE:
    case ENFILE:
      return "打开的文件过多";
    case ENOMEM:
      return "内存不足";
    case EIO:
      return "输入输出错误";
    case EFBIG:
      return "文件过大";
    case EXDEV:
      return "不能跨文件系统移动";
    case ENOTEMPTY:
      return "文件夹不为空";
    case EPIPE:
      return "管道已关闭";
    case EAGAIN:
      return "资源暂时不可用";
    case EINVAL:
      return "参数无效";
    default: {
      // An empty platform text becomes "未知错误"; either way the number is appended, so an unlisted
      // error can still be identified.
      const std::string s = platform::errno_text(errnum);
      return (s.empty() ? "未知错误" : s) + "（错误号 " + std::to_string(errnum) + "）";
    }
  }
}

}  // namespace veilwright
