/*
 * Holds key texts as inline constexpr character arrays, so the sources that include it share a
 * single definition of each and a lookup names a constant instead of repeating a literal. The
 * identifier is free to change, but the quoted text has to match the client-info file character
 * for character.
 */
#ifndef QARN_UPDATER_BUILDINFOKEYS_H
#define QARN_UPDATER_BUILDINFOKEYS_H

namespace qarn {

// The keys of a client-info file: the build settings of a client application. The updater reads
// the server's address, port, database name, cache folder name and platform; the others are
// named so that the file's whole vocabulary is in one place.
inline constexpr char BABuildInfoName[] = "BuildName";
// The single d belongs to the key text itself; respelling the string would make it a different key
// from the one in existing files.
inline constexpr char BABuildInfoIPAdress[] = "BuildIPAdress";
inline constexpr char BAServerCacheFolderName[] = "ServerCacheFolderName";
inline constexpr char BABuildCacheFolderNameClient[] = "BuildCacheFolderNameClient";
inline constexpr char BABuildInfoIPPort[] = "BuildIPPort";
inline constexpr char BABuildInfoDoSplash[] = "BuildDoSplash";
inline constexpr char BABuildInfoComment[] = "BuildComment";
inline constexpr char BABuildInfoCopyright[] = "BuildCopyright";
inline constexpr char BABuildInfoLegalTRADEMARKS[] = "BuildLegalTRADEMARKS";
inline constexpr char BABuildInfoPrivateBuild[] = "BuildPrivateBuild";
// Unlike its neighbours, this text keeps "Info": BABuildInfoComment gives "BuildComment", but this
// one gives "BuildInfoVersion".
inline constexpr char BABuildInfoVersion[] = "BuildInfoVersion";
inline constexpr char BABuildInfoCompanyName[] = "BuildCompanyName";
inline constexpr char BABuildInfoFileDescription[] = "BuildFileDescription";
inline constexpr char BABuildInfoInternalName[] = "BuildInternalName";
inline constexpr char BABuildHardLink[] = "BuildHardLink";
inline constexpr char BABuildRangeVersMin[] = "BuildRangeVersMin";
inline constexpr char BABuildRangeVersMax[] = "BuildRangeVersMax";
// The text can't be derived from the identifier here: the key is "BuildCurrentVers", not
// "BuildRangeVers".
inline constexpr char BABuildRangeVers[] = "BuildCurrentVers";
inline constexpr char BABuildInfoExtentionFolder[] = "BuildExtentionFolder";
inline constexpr char BABuildUserIconPath[] = "BuildUserIconPath";
inline constexpr char BABuildCreator[] = "BuildCreator";
inline constexpr char BABuildInfoSpecialBuild[] = "BuildSpecialBuild";
inline constexpr char BABuildInfoErka1[] = "BuildLink";
inline constexpr char BABuildInfoErka2[] = "BuildCSOEM";
// From here on, the texts drop the "Build" prefix, even where the identifier has it.
inline constexpr char BABuildInfoPublishName[] = "PublishName";
inline constexpr char BABuildIconName[] = "Icon";
inline constexpr char BABuildIconFolder[] = "IconFolder";
inline constexpr char BABuildOtherIconName[] = "OtherIcon";
inline constexpr char BABuildOtherIconFolder[] = "OtherIconFolder";
inline constexpr char BABuildServerPlatform[] = "ServerPlatform";
inline constexpr char BADatabaseOutsidePackage[] = "DatabaseOutsidePackage";
inline constexpr char BABuildDataFileConversionMode[] = "DataFileConversionMode";
inline constexpr char BABuildMacOsCodeSigningEnabled[] = "MacSignature";
inline constexpr char BABuildMacOsCodeSigningIdentity[] = "MacCertificate";
// Starts with a lower-case letter, unlike the other keys, which matters wherever names are
// compared exactly.
inline constexpr char WIN_CUSTOM_ICON_PATH_PROPERTY_NAME[] = "winIcon";

}  // namespace qarn

#endif
