#include "apps/vexil/backup/Destination.h"

#include "apps/vexil/backup/SeparateFolders.h"
#include "apps/vexil/base/Text.h"
#include "tests/support/PrintText.h"
#include "tests/support/WhatOf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vexil::app {

namespace {

using Kind = CDestination::Kind;
using testing::HasSubstr;
using vexil_test::whatOf;

CDestination parse(const std::string& url, FTPSecurity security = FTPSecurity::Explicit) {
    return CDestination::parse(url, security);
}

std::string problemOf(const std::string& url, FTPSecurity security = FTPSecurity::Explicit) {
    return whatOf([&] { parse(url, security); });
}

TEST(DestinationTest, S3HasABucketAndAPrefix) {
    const CDestination destination = parse("s3://backups/home/me");
    EXPECT_EQ(destination.kind, Kind::S3);
    EXPECT_EQ(destination.bucket, "backups");
    EXPECT_EQ(destination.prefix, "home/me");
    for (const char* url : {"s3://backups", "s3://backups/"}) {
        EXPECT_EQ(parse(url).bucket, "backups");
        EXPECT_EQ(parse(url).prefix, "");
    }
    EXPECT_EQ(parse("S3://B/a%2Fb%20%25%3F%23%C3%A4").prefix, String::fromUTF8("a/b %?#\xC3\xA4"));
    EXPECT_EQ(parse("s3://b//a/").prefix, "/a/");
}

TEST(DestinationTest, FTPHasAServerAndADirectory) {
    const CDestination destination = parse("ftp://nas.example.com:2121/backups/my%20home");
    EXPECT_EQ(destination.kind, Kind::FTP);
    EXPECT_EQ(destination.server, "nas.example.com:2121");
    EXPECT_EQ(destination.directory, "/backups/my home");
    EXPECT_EQ(parse("ftp://[::1]:21/x").server, "[::1]:21");
    EXPECT_EQ(parse("ftp://host").directory, "/");
}

TEST(DestinationTest, NothingOverFTPIsInTheClearUnlessItIsDemanded) {
    EXPECT_EQ(parse("ftp://host/x").security, FTPSecurity::Explicit);
    EXPECT_EQ(parse("ftp://host/x", FTPSecurity::None).security, FTPSecurity::None);
    EXPECT_EQ(parse("ftps://host/x").security, FTPSecurity::Implicit);
    EXPECT_EQ(parse("ftps://host/x", FTPSecurity::Implicit).security, FTPSecurity::Implicit);
    EXPECT_THAT(problemOf("ftps://host/x", FTPSecurity::None),
                HasSubstr("demands TLS, and --tls none forbids it"));
    EXPECT_THAT(problemOf("ftp://host/x", FTPSecurity::Implicit), HasSubstr("that is ftps://"));
}

TEST(DestinationTest, AFileIsAFolderOfThisComputer) {
    for (const char* url : {"file:///media/my%20disk", "file://localhost/media/my%20disk"}) {
        EXPECT_EQ(parse(url).kind, Kind::Folder);
        EXPECT_EQ(toText(parse(url).folder), "/media/my disk") << url;
    }
    EXPECT_THAT(problemOf("file://nas/disk"), HasSubstr("names a folder of another computer"));
    EXPECT_THAT(problemOf("file://"), HasSubstr("has no folder"));
}

TEST(DestinationTest, ALoginIsRefusedAndNotShown) {
    for (const char* url : {"ftp://me:secret@host/x", "s3://me:secret@b/x", "ftps://secret@host/"}) {
        EXPECT_THAT(problemOf(url), HasSubstr("has a login")) << url;
        EXPECT_THAT(problemOf(url), testing::Not(HasSubstr("secret"))) << url;
    }
    for (const char* url : {"s3://key:se/cret@bucket/x", "s3://key:se/cret@bucket", "s3://key%3Ase/cret@b"}) {
        EXPECT_THAT(problemOf(url), HasSubstr("has a ':' in its bucket")) << url;
    }
    EXPECT_THAT(problemOf("s3://key:se/cret@bucket/x"), testing::Not(HasSubstr("cret")));
}

TEST(DestinationTest, TheWrongPartIsNamed) {
    for (const char* url : {"", "backups", "/backups", "s3:/b/x", "http://host/x", "://x", "s4://b/x"}) {
        EXPECT_THAT(problemOf(url), HasSubstr("is not one of s3://BUCKET/PREFIX")) << url;
    }
    EXPECT_THAT(problemOf("s3://"), HasSubstr("has no bucket"));
    EXPECT_THAT(problemOf("s3:///x"), HasSubstr("has no bucket"));
    EXPECT_THAT(problemOf("ftp:///x"), HasSubstr("has no host"));
    EXPECT_THAT(problemOf("ftp://host:99999/x"), HasSubstr("has a host that is not HOST or HOST:PORT"));
    EXPECT_THAT(problemOf("s3://b/a?b"), HasSubstr("has a '?', which must be written as %3F"));
    EXPECT_THAT(problemOf("s3://b/a#b"), HasSubstr("has a '#', which must be written as %23"));
    for (const char* url :
         {"s3://b/100%", "s3://b/%4", "s3://b/%zz", "s3://b/%-1", "s3://b/%00", "s3://%b/x"}) {
        EXPECT_THAT(problemOf(url), HasSubstr("has a '%' that is not followed by the digits of a byte"))
            << url;
    }
    EXPECT_THAT(problemOf("s3://b/%FF"), HasSubstr("is not UTF-8 text"));
    EXPECT_THAT(problemOf("ftp://h/%C3"), HasSubstr("is not UTF-8 text"));
}

TEST(DestinationTest, ABackupAndItsFolderMustBeSeparate) {
    const CDestination destination = parse("file:///media/disk/backup");
    for (const char* folder : {"/media/disk/backup", "/media/disk/backup/", "/media/disk", "/media", "/",
                               "/media/disk/backup/a", "/media/x/../disk/backup/a/b"}) {
        EXPECT_THAT(whatOf([&] { checkSeparate(destination, folder); }), HasSubstr("must not be the same"))
            << folder;
    }
    for (const char* folder : {"/media/disk/backup2", "/media/disk/other", "/home"}) {
        checkSeparate(destination, folder);
    }
    checkSeparate(parse("s3://media/disk"), "/media/disk");
}

}  // namespace

}  // namespace vexil::app
