// A pseudo-terminal standing in for a serial line: the test plays the device
// on the master side, the code under test opens SlavePath() like a port.
#pragma once

#include <string>
#include <string_view>

class PtyPair {
 public:
  PtyPair();   // master and a held slave, both raw
  ~PtyPair();  // closes whatever is still open
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0 && keeper_ >= 0; }
  const std::string& SlavePath() const { return slavePath_; }

  // Writes every byte to the line; false on error or when the other side
  // does not take them within the timeout.
  bool Write(std::string_view data, int timeoutMs = 10000);
  // Reads until `count` bytes arrived or the timeout ran out; returns them.
  std::string Read(size_t count, int timeoutMs = 5000);

  // Closes the master side: the line hangs up as when a device is unplugged.
  void HangUp();

 private:
  int master_ = -1;
  // A slave descriptor of our own keeps the pair alive while the port under
  // test is closed, so the master never reports a hang-up in between. It
  // takes no lock and never reads.
  int keeper_ = -1;
  std::string slavePath_;
};
