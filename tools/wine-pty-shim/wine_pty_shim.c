/*
 * Test-only LD_PRELOAD library for running the Windows serial tests under
 * Wine against the logger emulator on a pseudo-terminal.
 *
 * Wine's overlapped WaitCommEvent watches the modem lines with TIOCMGET in a
 * thread of its own and gives up (error 995) as soon as that call fails. A
 * pseudo-terminal has no modem lines, so TIOCMGET, TIOCMSET, TIOCMBIS and
 * TIOCMBIC always fail on it. On a pseudo-terminal slave this library makes
 * them succeed, reporting steady lines, so that the wait goes on to watch
 * for received bytes. Once the other end has closed, the terminal answers
 * EIO, which is passed on: that is how Wine learns that the device is gone.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);

/* UNIX98 pseudo-terminal slaves (/dev/pts/N) have majors 136 to 143. */
static int is_pty_slave(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  const unsigned int maj = major(st.st_rdev);
  return maj >= 136 && maj <= 143;
}

static int is_modem_request(unsigned long request) {
  return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

int ioctl(int fd, unsigned long request, ...) {
  static ioctl_fn real_ioctl;
  if (!real_ioctl) real_ioctl = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");

  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);

  const int saved = errno;
  const int r = real_ioctl(fd, request, arg);
  if (r != -1 || !is_modem_request(request) || (errno != ENOTTY && errno != EINVAL)) return r;
  const int error = errno;
  if (!is_pty_slave(fd)) {
    errno = error;
    return r;
  }
  /* A converter that is plugged in: DSR, CTS and carrier up, and DTR raised
     as the port layer keeps it while the port is open. */
  if (request == TIOCMGET && arg != 0) *(int*)arg = TIOCM_DTR | TIOCM_DSR | TIOCM_CTS | TIOCM_CD;
  errno = saved;
  return 0;
}
