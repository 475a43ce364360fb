/*
 * Checks how the machine's serial devices get their COM numbers. Each test builds a small copy of
 * /sys/class/tty and a folder of COM links in a temporary directory, and hands both places to
 * FindPorts. Known device families get fixed numbers, other devices follow from 129, and a link
 * sets or replaces the port of its own number. MachinePortSystem then lists the result as names
 * and opens a port by such a name, while DevicePathOf gives the path behind one.
 */
#include "link/posix_port_list.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace gris {
namespace {

namespace fs = std::filesystem;

// A fake /sys/class/tty and a `ports` folder in a fresh temporary directory.
class PosixPortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X characters, so this must be an array that can be
    // changed and not a pointer to a literal.
    char pattern[] = "/tmp/gris-ports-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    places_.sys_class_tty = (root_ / "sys").string();
    // This folder is not created: the tests compare the paths built from it but open nothing
    // there.
    places_.dev_dir = (root_ / "dev").string();
    places_.ports_dir = (root_ / "ports").string();
    fs::create_directories(places_.sys_class_tty);
    fs::create_directories(places_.ports_dir);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code form does not throw, so a failed removal cannot disturb the result. Links are
    // removed and not followed, which matters because the device links point back at root_.
    fs::remove_all(root_, ignored);
  }

  // A terminal entry; with hardware it has a `device` link, and a serial-core port
  // also reports its UART type.
  void AddTty(const std::string& name, bool device, const char* type = nullptr) {
    const fs::path entry = fs::path(places_.sys_class_tty) / name;
    fs::create_directories(entry);
    if (device) fs::create_directory_symlink(root_, entry / "device");
    if (type != nullptr) std::ofstream(entry / "type") << type << "\n";
  }
  void AddLink(const std::string& name, const fs::path& target) {
    fs::create_symlink(target, fs::path(places_.ports_dir) / name);
  }
  std::string Dev(const std::string& name) const { return places_.dev_dir + "/" + name; }
  std::string Link(const std::string& name) const { return places_.ports_dir + "/" + name; }

  fs::path root_;
  PortPlaces places_;
};

// A number is the start of its family plus the digits of the name: ttyUSB31 gives 33 + 31 = 64.
// Each family has 32 places, so ttyS32 would run into ttyUSB0 and gives 0, the answer for a name
// without a fixed number. ttyS01 gives 0 as well, since a leading zero is not taken.
TEST(FixedPortNumberTest, GivesEachFamilyItsRange) {
  struct Case {
    const char* name;
    int number;
  };
  for (const Case& c : {Case{"ttyS0", 1}, Case{"ttyS31", 32}, Case{"ttyUSB0", 33},
                        Case{"ttyUSB31", 64}, Case{"ttyACM0", 65}, Case{"ttyACM3", 68},
                        Case{"ttyAMA0", 97}, Case{"ttyAMA31", 128}, Case{"ttyS32", 0},
                        Case{"ttyS01", 0}, Case{"ttySAC0", 0}, Case{"ttyS", 0},
                        Case{"ttyGS0", 0}, Case{"rfcomm0", 0}}) {
    EXPECT_EQ(FixedPortNumber(c.name), c.number) << c.name;
  }
}

TEST(PortsFolderBesideTest, IsThePortsFolderOfTheProgramsFolder) {
  EXPECT_EQ(PortsFolderBeside("/opt/gris/gris"), "/opt/gris/ports");
  EXPECT_EQ(PortsFolderBeside("/work/build/gris.exe"), "/work/build/ports");
}

TEST_F(PosixPortListTest, NumbersTheMachinesSerialDevices) {
  AddTty("ttyS0", true, "4");
  AddTty("ttyS1", true, "0");  // a slot with no UART behind it
  AddTty("ttyS3", true);
  AddTty("ttyUSB0", true);
  AddTty("ttyUSB2", true);
  AddTty("ttyACM1", true);
  AddTty("ttyAMA0", true, "32");
  AddTty("tty0", false);  // consoles and the like have no device behind them
  AddTty("console", false);
  AddTty("ptmx", false);
  AddTty("rfcomm10", true);
  AddTty("rfcomm2", true);
  AddTty("ttyGS0", true);
  AddTty("ttyS40", true, "4");

  // The devices without a fixed number come last, with rfcomm2 before rfcomm10: their digits are
  // compared as numbers, not as text. ttyS40 lies beyond its family's 32 places and so joins them.
  // ttyS3 is kept although it has no type entry; a type of 0 is what drops ttyS1.
  const std::map<int, std::string> expected{
      {1, Dev("ttyS0")},     {4, Dev("ttyS3")},     {33, Dev("ttyUSB0")},
      {35, Dev("ttyUSB2")},  {66, Dev("ttyACM1")},  {97, Dev("ttyAMA0")},
      {129, Dev("rfcomm2")}, {130, Dev("rfcomm10")}, {131, Dev("ttyGS0")},
      {132, Dev("ttyS40")}};
  EXPECT_EQ(FindPorts(places_), expected);
  MachinePortSystem system(places_);
  EXPECT_EQ(system.ListPortNames(),
            "COM1,COM4,COM33,COM35,COM66,COM97,COM129,COM130,COM131,COM132");
}

// ttyX0 gets 129, so 255 falls to ttyX126, and the last three of the 130 devices are left out.
TEST_F(PosixPortListTest, OtherDevicesStopAtNumber255) {
  for (int i = 0; i < 130; ++i) AddTty("ttyX" + std::to_string(i), true);
  const std::map<int, std::string> ports = FindPorts(places_);
  ASSERT_EQ(ports.size(), 127u);  // 129 to 255
  EXPECT_EQ(ports.begin()->second, Dev("ttyX0"));
  EXPECT_EQ(ports.rbegin()->first, 255);
  EXPECT_EQ(ports.rbegin()->second, Dev("ttyX126"));
}

TEST_F(PosixPortListTest, LinksAddPortsAndReplaceDevicesOfTheirNumber) {
  AddTty("ttyS0", true, "4");
  AddTty("ttyUSB0", true);
  AddLink("COM3", "/dev/null");
  AddLink("COM33", "/dev/ttyUSB7");       // the user's own number for an adapter
  AddLink("COM200", root_ / "missing");   // dangling: listed all the same
  // Names not of the exact form, and a COM name that is no link, are ignored.
  for (const char* odd : {"COM0", "COM256", "COM03", "com5", "COM5.bak", "COMX"}) {
    AddLink(odd, "/dev/null");
  }
  std::ofstream(fs::path(places_.ports_dir) / "COM9") << "not a link\n";

  // COM33 stands for the link although ttyUSB0 has the same fixed number: the link wins and the
  // device is listed nowhere else.
  const std::map<int, std::string> expected{
      {1, Dev("ttyS0")}, {3, Link("COM3")}, {33, Link("COM33")}, {200, Link("COM200")}};
  EXPECT_EQ(FindPorts(places_), expected);
  MachinePortSystem system(places_);
  EXPECT_EQ(system.ListPortNames(), "COM1,COM3,COM33,COM200");
  // The path is that of the link itself, not of its target, so the system follows the link when
  // the port is opened.
  EXPECT_EQ(DevicePathOf(places_, "COM33"), Link("COM33"));
  EXPECT_EQ(DevicePathOf(places_, "COM1"), Dev("ttyS0"));
  EXPECT_EQ(DevicePathOf(places_, "COM2"), "");
  EXPECT_EQ(DevicePathOf(places_, "COM01"), "");
}

// A dangling link is listed but cannot be opened. Its error is the same ENOENT that COM201 gives,
// a name with no port at all, so a caller sees one kind of absence.
TEST_F(PosixPortListTest, ADanglingLinkFailsToOpen) {
  AddLink("COM200", root_ / "missing");
  MachinePortSystem system(places_);
  std::unique_ptr<SerialPort> port = system.CreatePort();
  EXPECT_EQ(port->LastError(), 0);
  port->OpenDevice("COM200");
  EXPECT_EQ(port->LastError(), ENOENT);
  port->OpenDevice("COM201");
  EXPECT_EQ(port->LastError(), ENOENT);
}

// Folders that do not exist count as empty ones: the search must neither throw nor fail, and the
// list of names is then the empty string.
TEST_F(PosixPortListTest, NothingToReadGivesNoPort) {
  PortPlaces missing;
  missing.sys_class_tty = (root_ / "no-sys").string();
  missing.ports_dir = (root_ / "no-ports").string();
  EXPECT_TRUE(FindPorts(missing).empty());
  EXPECT_EQ(MachinePortSystem(missing).ListPortNames(), "");
  missing.ports_dir.clear();
  EXPECT_TRUE(FindPorts(missing).empty());
}

}  // namespace
}  // namespace gris
