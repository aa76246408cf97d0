/*
 * Turns the program's arguments into a set of options, and supplies the help and version texts.
 * Parsing stops at the first mistake and records it as a message, so callers should check `error`
 * before acting on the other fields.
 */
#include "host/gtk/command_line.hpp"

namespace orp::host {

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      line.help = true;
    } else if (argument == "--version") {
      line.version = true;
    } else if (argument == "--automation") {
      line.automation = true;
    } else if (argument == "--force") {
      line.force = true;
    } else if (argument == "--backup") {
      // The bounds test comes first so that the next argument is read only if it exists.
      if (i + 1 >= arguments.size() || arguments[i + 1].empty())
        line.error = "l’option --backup demande un nom de fichier";
      else
        line.backupFile = arguments[++i];
    } else if (argument.rfind("--backup=", 0) == 0) {
      // 9 is the length of "--backup=".
      line.backupFile = argument.substr(9);
      if (line.backupFile->empty()) line.error = "l’option --backup demande un nom de fichier";
    } else {
      line.error = "option inconnue : " + argument;
    }
  }
  // Checked after the loop so that --force may come before or after --backup. An earlier mistake
  // keeps its own message.
  if (line.error.empty() && line.force && !line.backupFile)
    line.error = "l’option --force ne s’emploie qu’avec --backup";
  return line;
}

// The restore steps remove the "-wal" and "-shm" files because SQLite could otherwise apply an old
// write-ahead log to the restored database.
std::string usageText() {
  return "Utilisation : orp-tamuri [--backup FICHIER [--force]] [--version] [--help]\n"
         "ORP Tamuri Desktop — application offline-first\n"
         "\n"
         "Sans option, ouvre l’application, ou ramène au premier plan la fenêtre déjà ouverte.\n"
         "\n"
         "  --backup FICHIER  écrit une copie cohérente de la base de données locale dans\n"
         "                    FICHIER, même pendant que l’application est ouverte\n"
         "  --force           avec --backup : remplace FICHIER s’il existe déjà\n"
         "  --version         affiche la version et quitte\n"
         "  --help            affiche cette aide et quitte\n"
         "\n"
         "Restaurer une sauvegarde : quittez l’application, supprimez orp_tamuri.db-wal et\n"
         "orp_tamuri.db-shm s’ils existent dans ~/.config/com.orptamuri.desktop/, puis copiez\n"
         "le fichier sauvegardé à la place de ~/.config/com.orptamuri.desktop/orp_tamuri.db.\n";
}

std::string versionText() {
  // Starting from a `std::string` is what makes `+` join the pieces.
  return std::string("ORP Tamuri ") + ORP_APP_VERSION + "\n";
}

}  // namespace orp::host
