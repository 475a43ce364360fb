// The port link: where it is made, what it may replace, that it goes at the end,
// and waiting for the program to open (and reopen) the port.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/stat.h>

#include "device/device_harness.h"

namespace gris::device_test {
namespace {

// Follows a port through its life: the child makes a link to a pseudo-terminal, waits for a
// program to open it, sends frames, reads acknowledgements and takes the link away when it ends.
// The tests keep in step with the child by waiting for its output lines, and each such wait
// resumes after the last line matched, so lines must be awaited in the order they are printed. A
// Peer then plays the program. The later tests cover which existing entries may be replaced, where
// a ports folder may be made, and a real serial device in place of the link.
constexpr milliseconds kExit(10000);

// Looks at the entry itself, so a dangling link counts as a link and a missing entry gives false.
bool IsLink(const std::string& path) {
  struct stat entry;
  return ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
}

TEST(DevicePort, LinkIsMadeInAPortsFolderAndRemovedAtTheEnd) {
  TempFolder folder;
  DeviceProcess device({"--link", folder.Program(), "--com", "12", "--count", "1", "--size", "1x1"});
  ASSERT_TRUE(device.WaitForLine("^port COM12 .*/ports/COM12 -> /dev/pts/[0-9]+ waiting", kExit));
  EXPECT_TRUE(IsLink(folder.Link(12)));
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(12)));
  ASSERT_TRUE(device.WaitForLine("^port attached$", kExit));
  // Two header bytes and one pixel make the 3 bytes of a 1x1 frame.
  EXPECT_EQ(peer.Read(3).size(), 3u);
  peer.Ack(1);
  ASSERT_EQ(device.Wait(kExit), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder.Link(12))));
}

TEST(DevicePort, NothingIsSentBeforeTheProgramOpensThePort) {
  TempFolder folder;
  DeviceProcess device({"--link", folder.Program(), "--count", "1", "--size", "2x2"});
  ASSERT_TRUE(device.WaitForLine("waiting for the program", kExit));
  // Absence can only be shown over time, so output is gathered for 300 ms before looking for a
  // frame line.
  device.CollectFor(milliseconds(300));
  EXPECT_EQ(device.out().find("frame "), std::string::npos) << device.out();
  Peer peer;
  // The flush discards queued input, so a frame sent before the opening would be lost and the read
  // below would come up short.
  ASSERT_TRUE(peer.Open(folder.Link(40)));  // flushes on opening, as the program does
  EXPECT_EQ(peer.Read(6).size(), 6u);
  peer.Ack(1);
  EXPECT_EQ(device.Wait(kExit), 0);
}

TEST(DevicePort, InterruptWhileWaitingEndsWithASummaryAndRemovesTheLink) {
  // Each signal gets its own child and folder. A child killed by the signal would show as 128 plus
  // its number, 130 for SIGINT, so the 0 below proves an orderly end.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    TempFolder folder;
    DeviceProcess device({"--link", folder.Program()});
    ASSERT_TRUE(device.WaitForLine("waiting for the program", kExit));
    device.Signal(signal_number);
    ASSERT_EQ(device.Wait(kExit), 0) << signal_number;
    EXPECT_NE(device.out().find("summary frames 0 "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder.Link(40))));
  }
}

TEST(DevicePort, InterruptWhileSendingEndsWithASummary) {
  TempFolder folder;
  // No count is given, so the signal is what ends this run.
  DeviceProcess device({"--link", folder.Program(), "--interval", "0", "--size", "8x8"});
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(40)));
  for (int i = 0; i < 3; ++i) {
    // 2 header bytes + 8 x 8 pixels = 66.
    ASSERT_EQ(peer.Read(66).size(), 66u);
    peer.Ack(1);
  }
  ASSERT_TRUE(device.WaitForLine("^frame 3 ", kExit));
  device.Signal(SIGINT);
  ASSERT_EQ(device.Wait(kExit), 0);
  EXPECT_NE(device.out().find("summary frames 3 ack1 3 "), std::string::npos) << device.out();
}

TEST(DevicePort, AnEntryThatIsNotALinkIsNeverReplaced) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "ports");
  WriteFile(folder.Link(40), "mine");
  DeviceProcess device({"--link", folder.Program(), "--count", "1"});
  EXPECT_EQ(device.Wait(kExit), 1);
  EXPECT_NE(device.err().find("gris-device: '" + folder.Link(40) + "' exists and is not a symbolic link"),
            std::string::npos) << device.err();
  std::ifstream kept(folder.Link(40));
  std::string content;
  // Reads a single word, which is enough as the content has no spaces.
  kept >> content;
  EXPECT_EQ(content, "mine");
}

TEST(DevicePort, ALinkToSomethingElseNeedsForceAndIsPutBackAfterwards) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "ports");
  const auto device_file = folder.path() / "adapter";
  // The target must exist, or the link would be dangling and replaceable without --force.
  WriteFile(device_file, "");
  std::filesystem::create_symlink(device_file, folder.Link(40));
  {
    DeviceProcess refused({"--link", folder.Program(), "--count", "1"});
    EXPECT_EQ(refused.Wait(kExit), 1);
    EXPECT_NE(refused.err().find("use --force"), std::string::npos) << refused.err();
    EXPECT_EQ(std::filesystem::read_symlink(folder.Link(40)), device_file);
  }
  DeviceProcess forced({"--link", folder.Program(), "--count", "1", "--size", "1x1", "--force"});
  Peer peer;
  // Until this line is out the link may still lead to the plain file, which the peer would open
  // and then fail on for not being a terminal.
  ASSERT_TRUE(forced.WaitForLine("waiting for the program", kExit));
  ASSERT_TRUE(peer.Open(folder.Link(40)));
  EXPECT_EQ(peer.Read(3).size(), 3u);
  peer.Ack(1);
  ASSERT_EQ(forced.Wait(kExit), 0);
  // Read only after the child has ended, since the old link is put back at its end.
  EXPECT_EQ(std::filesystem::read_symlink(folder.Link(40)), device_file);
}

TEST(DevicePort, ADanglingLinkOrAnOldPseudoTerminalLinkIsReplaced) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "ports");
  std::filesystem::create_symlink(folder.path() / "gone", folder.Link(40));
  std::filesystem::create_symlink("/dev/ptmx", folder.Link(41));  // not a slave: refused
  {
    DeviceProcess device({"--link", folder.Program(), "--count", "1", "--size", "1x1"});
    Peer peer;
    // Before this line the link may still point to the missing target, and the slave's name read
    // below would be wrong.
    ASSERT_TRUE(device.WaitForLine("waiting for the program", kExit));
    // An earlier simulator's link to a pseudo-terminal slave is taken over.
    const auto slave = std::filesystem::read_symlink(folder.Link(40));
    EXPECT_EQ(slave.string().rfind("/dev/pts/", 0), 0u);
    // The first device is still running, so this link leads to a live slave, neither dangling nor
    // an ordinary file.
    std::filesystem::create_symlink(slave, folder.Link(42));
    DeviceProcess second({"--link", folder.Program(), "--com", "42", "--count", "0"});
    ASSERT_TRUE(second.WaitForLine("waiting for the program", kExit));
    // The first device still holds its terminal, so the second must have made another one.
    EXPECT_NE(std::filesystem::read_symlink(folder.Link(42)), slave);
    // No program ever opens the second port, so a signal ends it.
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(kExit), 0);
    // The first device must still work after the second took over a link to its terminal.
    ASSERT_TRUE(peer.Open(folder.Link(40)));
    EXPECT_EQ(peer.Read(3).size(), 3u);
    peer.Ack(1);
    EXPECT_EQ(device.Wait(kExit), 0);
  }
  DeviceProcess refused({"--link", folder.Program(), "--com", "41"});
  EXPECT_EQ(refused.Wait(kExit), 1);
}

TEST(DevicePort, WaitsAgainWhenTheProgramClosesThePortAndGoesOnWhenItReopens) {
  TempFolder folder;
  DeviceProcess device({"--link", folder.Program(), "--count", "3", "--interval", "0",
                        "--size", "4x4", "--attach-delay", "100"});
  {
    Peer peer;
    // Leaving this block closes the descriptor, which is what the device sees as the program going
    // away.
    ASSERT_TRUE(peer.Open(folder.Link(40)));
    ASSERT_EQ(peer.Read(18).size(), 18u);
    peer.Ack(1);
    // Frame 1 must be finished before the port closes; otherwise its own acknowledgement could be
    // the missing one.
    ASSERT_TRUE(device.WaitForLine("^frame 1 ", kExit));
    // Left set on purpose: a program that ends without giving the port back
    // must not lock the next one out.
    ::ioctl(peer.fd(), TIOCEXCL);
  }
  ASSERT_TRUE(device.WaitForLine("^port detached$", kExit)) << device.out();
  // The first waiting line was passed when frame 1 was matched, so this can only be a second one,
  // printed for the new terminal.
  ASSERT_TRUE(device.WaitForLine("waiting for the program to open it", kExit));
  Peer again;
  ASSERT_TRUE(again.Open(folder.Link(40)));
  // A fresh terminal, free of what the last program left on the old one (the
  // flag would make the opening fail with EBUSY for all but root).
  int exclusive = -1;
  // The value starts at -1, so a 0 afterwards was written by the call.
  ASSERT_EQ(::ioctl(again.fd(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  ASSERT_TRUE(device.WaitForLine("^port attached$", kExit));
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  // This is frame 3: numbering runs on across the reopening, and frame 2 was spent while nobody
  // answered, as the lines checked below show.
  ASSERT_TRUE(again.ReadFrame(&width, &height, &pixels));
  EXPECT_EQ(width, 4);
  again.Ack(1);
  ASSERT_EQ(device.Wait(kExit), 0);
  EXPECT_NE(device.out().find("frame 2 4x4 sent 18 bytes fault none expect 1 ack missing rtt - ms"),
            std::string::npos) << device.out();
  EXPECT_NE(device.out().find("frame 3 4x4 sent 18 bytes fault none expect 1 ack 255 1"), std::string::npos);
}

// Removes a folder that a test made, or that a faulty run made, whatever happens.
struct FolderRemoval {
  std::string path;
  // The error code overload does not throw on file system errors, and a folder that is not there
  // is no error. As a destructor it also runs when an assertion leaves the test early.
  ~FolderRemoval() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

TEST(DevicePort, NoPortsFolderIsMadeAmongTheSystemsPrograms) {
  // Must come before the removal object, which would otherwise delete a folder that was there
  // already.
  if (std::filesystem::exists("/usr/bin/ports")) GTEST_SKIP() << "/usr/bin/ports is there";
  const FolderRemoval made_by_mistake{"/usr/bin/ports"};
  DeviceProcess device({"--link", "/usr/bin/gris", "--count", "1"});
  // A device that wrongly accepted the folder would sit waiting for a program, so a short limit is
  // enough. The child is destroyed before the removal object and so cannot outlive the clean-up.
  EXPECT_EQ(device.Wait(milliseconds(3000)), 1);
  EXPECT_NE(device.err().find("gris-device: will not make a ports folder in /usr/bin, "),
            std::string::npos) << device.err();
  EXPECT_NE(device.err().find("--link DIR/gris"), std::string::npos) << device.err();
  EXPECT_FALSE(std::filesystem::exists("/usr/bin/ports"));
}

TEST(DevicePort, APortsFolderAlreadyThereIsUsedWhereNoneWouldBeMade) {
  // /opt is one of the system's folders; a test folder is made there when the test
  // may write in it (as root), and reached by its name and through a link.
  std::string pattern = "/opt/gris-device-test-XXXXXX";
  // The call writes the real name over the X characters in place, so the pattern holds the
  // folder's path from here on.
  if (::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "cannot write in /opt";
  const FolderRemoval removal{pattern};
  const std::string system_folder = pattern;
  TempFolder folder;
  std::filesystem::create_directory_symlink(system_folder, folder.path() / "linked");
  const std::string programs[] = {system_folder + "/gris",
                                  (folder.path() / "linked" / "gris").string()};
  for (const std::string& program : programs) {
    DeviceProcess refused({"--link", program, "--count", "1"});
    EXPECT_EQ(refused.Wait(milliseconds(3000)), 1) << program;
    // Both routes must name the real folder, so the one through the link shows that links are
    // resolved before the check.
    EXPECT_NE(refused.err().find("will not make a ports folder in " + system_folder + ", "),
              std::string::npos) << refused.err();
    EXPECT_FALSE(std::filesystem::exists(system_folder + "/ports")) << program;
  }
  // With the folder in place, the program path refused above is now accepted.
  std::filesystem::create_directory(system_folder + "/ports");
  DeviceProcess device({"--link", system_folder + "/gris", "--com", "12", "--count", "1"});
  EXPECT_TRUE(device.WaitForLine("^port COM12 .*/ports/COM12 -> /dev/pts/[0-9]+ waiting", kExit))
      << device.err();
  // Nothing opens the port, so the count of 1 is never reached and the signal has to end the
  // child.
  device.Signal(SIGTERM);
  EXPECT_EQ(device.Wait(kExit), 0);
}

// A pseudo-terminal pair stands in for a cable: the device opens the slave as its
// serial device, the test plays the program on the master.
TEST(DevicePort, ActsAsTheDeviceOnASerialDevice) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  // The slave can be opened only after it has been granted and unlocked, so both calls precede the
  // start of the child.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  DeviceProcess device({"--device", slave, "--baud", "115200", "--count", "1", "--size", "3x2"});
  ASSERT_TRUE(device.WaitForLine("^port " + slave + " at 115200 baud$", milliseconds(10000)));
  ASSERT_TRUE(device.WaitForLine("^port attached$", milliseconds(10000)));
  std::vector<std::uint8_t> frame;
  // A terminal may hand over a frame in pieces, so reads are joined until 2 + 3 x 2 = 8 bytes are
  // in. The buffer is larger than that, so surplus bytes arriving with the last piece fail the
  // size check.
  while (frame.size() < 8) {
    pollfd ready = {master, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);
    std::uint8_t buffer[16];
    const ssize_t count = ::read(master, buffer, sizeof buffer);
    ASSERT_GT(count, 0);
    frame.insert(frame.end(), buffer, buffer + count);
  }
  EXPECT_EQ(frame.size(), 8u);
  EXPECT_EQ(frame[0], 3);
  EXPECT_EQ(frame[1], 2);
  const std::uint8_t ack[] = {255, 1};
  ASSERT_EQ(::write(master, ack, 2), 2);
  EXPECT_EQ(device.Wait(milliseconds(10000)), 0) << device.err();
  EXPECT_NE(device.out().find("frame 1 3x2 sent 8 bytes fault none expect 1 ack 255 1"), std::string::npos)
      << device.out();
  ::close(master);
}

}  // namespace
}  // namespace gris::device_test
