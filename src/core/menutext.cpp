// The fixed help texts of the wizards and set-up windows (see menutext.h).
#include "core/menutext.h"

#include <string_view>

namespace qv {

namespace {

// Keeps the help texts as a read-only table built at compile time and finds one by its number. A
// caller passes a number to GetMenuText, which walks the table from the top, compares each entry's
// stored number and hands back a fresh copy of the first match. The number in the entry is the
// key, not its place in the table: numbers 7 and 14 have no entry, so text 8 stands at index 7 and
// text 15 at index 13. Nothing here changes at run time and no set-up call is needed, so calls may
// come in any order and do not affect each other.
struct MenuText {
    // The key that GetMenuText compares. It must be unique: with two entries of the same number
    // the lookup stops at the upper one and the lower one is never returned, with no message.
    // Callers name a text by this number, so renumbering an entry changes which text they get,
    // while moving an entry to another place in the table changes nothing. 0 is an ordinary key
    // here, the Import Wizard's welcome page, and so cannot be used to mean "no text".
    int number;
    // A view of a string literal, which lives as long as the program, so the entry owns nothing
    // and the table can be constexpr. The compiler joins the quoted pieces of an entry with
    // nothing between them: each piece that ends inside a sentence needs its own trailing blank,
    // or two words run together, and a comma between two pieces would end the text early. The
    // view's length runs up to the first zero character. When a text is edited, count it as stored
    // against kMenuTextMaxLength: "\r\n" is two characters, an escaped quote or backslash one.
    std::string_view text;
};

// By number; the numbers missing here have no text.
constexpr MenuText kMenuTexts[] = {
    // Import Wizard: welcome page, with the programs it imports from
    {0,
     "Welcome to the QuelVane Import Wizard! The wizard leads you step by step through the "
     "import of messages from the files that other mail, news and CompuServe programs keep on "
     "your disk. On the following pages you choose the program whose files you want to import, "
     "the kinds of messages to import and the databases that receive them, the way the files are "
     "found, and a few options; then you start the import.\r\n"
     "QuelVane imports from the files of these programs:\r\n"
     "CompuServe and online-service readers: AUTOSIG, CISCOMM, CompuServe 3.x, CSNav, DOSCIM, "
     "GoldenCompass, NavCIS 1.6x, NavCIS 1.7x-, NavCIS Save format, OUI, OzCIS, OzWin I, OzWin "
     "II, TAPCIS 5.x, TAPCIS 6.x, VirtualAccess and WinCIM.\r\n"
     "Mail programs: Agent Mail, Becky Mail, Eudora, IE Mail, Netscape Mail, Outlook Express "
     "Mail, Pegasus and Unix Mail.\r\n"
     "Newsreaders: Agent News, IE News, Netscape News, Outlook Express News and Unix News.\r\n"
     "Tick the box below to save your choices as an import definition, so that the Task Manager "
     "can run the same import unattended later. Push the Next button to begin!"},
    // Import Wizard: the kind of message file
    {1,
     "Choose the kind of message file(s) that you want to import from; then proceed by pushing "
     "the Next button!"},
    // Import Wizard: kinds of messages and target databases of a capture file
    {2,
     "QuelVane keeps three kinds of messages, each in databases of its own: mail in a MailBox, "
     "CompuServe forum messages in forum databases, and Usenet newsgroup messages in newsgroup "
     "databases. A database holds one kind only.\r\n"
     "The files of this program are capture files. All messages of one capture file go to one "
     "database: either to a MailBox as mail, or to the one forum database that you name. Tick "
     "\"Mail import to\" to import the file into the MailBox shown, or tick \"Forum message "
     "import to\" and name the forum database. Ticking one of the two unticks the other. These "
     "files hold no newsgroup messages, and the choice of database creation only does not apply "
     "to them.\r\n"
     "Each forum message keeps the number that the capture gives it and joins the thread of the "
     "message it answers, or else the thread of its subject. Each mail is filed under its mail "
     "partner; the addresses of the MailBox tell which side of a mail is its owner.\r\n"
     "The MailBox shown is your default MailBox, which you choose in the Preferences; push the "
     "lookup button beside it to choose another one. Mail cannot be imported before a MailBox "
     "has been set up: add one in the MailBox list first.\r\n"
     "For forum messages, type the name of the forum database, or push the lookup button beside "
     "it to pick it from the list of forum databases, where the Insert button adds a new one. "
     "Forum messages that were imported into that database before are skipped, unless you allow "
     "reimport on the last page.\r\n"
     "Your choice is checked when you push the Next button: at least one kind of message must be "
     "ticked, and the database to import to must be named."},
    // Import Wizard: the selection method
    {3,
     "Choose how the Import Wizard finds the message files. Directory Tree Selection imports "
     "every matching file in a top directory and in all directories below it, Directory "
     "Selection every matching file in one directory, and File selection the files that you pick "
     "one by one. Then push the Next button!"},
    // Import Wizard: selecting the message files
    {4,
     "Push the Select button and pick the message file(s) that you want to import in the file "
     "dialog; then push the Next button!"},
    // Import Wizard: selecting a directory
    {5,
     "Push the Select button and choose the directory that holds the message files. Every file "
     "in it that matches the extensions shown will be imported."},
    // Import Wizard: reimport and the topic for mail
    {6,
     "QuelVane does not import a message twice: forum messages once imported are remembered in "
     "the save file, newsgroup messages are known by their message-id, and a mail equal to a "
     "stored mail in subject, date, time, sender, receiver and text is always skipped. Tick "
     "\"Allow reimport\" to import known forum and newsgroup messages again; the stored messages "
     "are then updated, lose their keep or delete marks, and purged forum messages come back. "
     "Tick \"Attach a topic\" and choose a topic of the MailBox to classify every imported mail. "
     "Push Start to begin the import!"},
    // merge window
    {8,
     "Here you merge two databases: every message of the first database is copied into the "
     "second one, and the first database stays as it is. Type the name of the database to merge "
     "from in the first field, or push its lookup button to pick it from the list, and do the "
     "same for the database to merge into in the second field. Both must be of one kind: mail, "
     "forum or newsgroup. Forum messages whose number the target already holds, newsgroup "
     "messages whose message-id it already knows, and mails equal to one of its mails are "
     "skipped. Push Start to begin. Topics and the save file are not merged; the message counts "
     "of persons, threads and sections are brought up to date. If you stop a merge halfway, run "
     "Count Messages on the target database. You may then delete the first database if you no "
     "longer need it."},
    // MailBox form
    {9,
     "A MailBox is a database that holds the mail of one owner. Enter the owner's name, which "
     "becomes the name of the MailBox, and the owner's default mail address. QuelVane uses the "
     "owner's addresses to tell the mails the owner sent from those the owner received, so that "
     "every mail is filed under the mail partner on the other side. If the owner has used other "
     "addresses, such as an old provider's address or a CompuServe id, enter them as alternative "
     "mail addresses; up to ten are kept. Mail from or to any of these addresses counts as the "
     "owner's own. You may set up a MailBox for every person whose mail you archive. The owner "
     "name and the default address cannot be changed later, but the alternative addresses can be "
     "updated at any time from the MailBox list. Push OK to save the MailBox."},
    // rebuild window
    {10,
     "The Rebuild Utility repairs the QuelVane database list, in which every database is entered "
     "with its name, its kind and its directory.\r\n"
     "Next ID looks for the highest id in use in all databases and in the import definitions and "
     "tasks, and sets the id counter just above it. Use it when QuelVane reports that a new id "
     "could not be generated or that a record already exists.\r\n"
     "Rebuild first checks that the directories set in the Preferences exist. Then it tests the "
     "directory and the files of every database in the list. An entry whose directory is missing "
     "is removed when you confirm; an entry whose files are not a recognizable QuelVane database "
     "is removed from the list, while its files stay on disk; a name or kind that no longer fits "
     "the files is taken from the database's own description record, or else becomes "
     "\"Unknown:F\" followed by the directory number. Next every database directory below the "
     "database directory that the list does not know is added to it, so Rebuild also attaches "
     "databases that you have copied or moved there. Finally the id check of Next ID is run.\r\n"
     "A run shows its progress in a window of its own. When it has ended, QuelVane chooses its "
     "database anew, so the changes take effect at once.\r\n"
     "All findings are written to the log file TestDB.Txt in the CFG directory; look there to "
     "learn why a database was removed. Push Next ID or Rebuild to start, or Abort to quit."},
    // Preferences: temporary import files
    {11,
     "During an import or a merge QuelVane first writes the messages into temporary files, which "
     "are made anew for every run and deleted when it ends. They can grow as large as the "
     "messages imported, so choose a directory on a drive with plenty of free space. A directory "
     "that does not exist is created."},
    // Preferences: database files
    {12,
     "Below this directory QuelVane keeps its databases: every database has a directory of its "
     "own, named F followed by a number, with its messages, persons, threads and topics. New "
     "databases are placed there, whether you add them or an import creates them for a new forum "
     "or newsgroup. A directory that does not exist is created. Changing the directory does not "
     "move the existing databases: move their F directories to the new place yourself, and run "
     "the Rebuild Utility to bring the database list up to date."},
    // Preferences: word-index files
    {13,
     "The word index of a database, its word list and its master index with one entry for every "
     "word of every message, lies in a directory of its own below this directory, named like the "
     "database directory. An index can grow large, so you may place it on another drive; by "
     "default it lies with the databases. A directory that does not exist is created. Changing "
     "the directory does not move the existing indexes: each database then needs a full indexing "
     "before the Professional Search can be used on it again. The list of non index words is not "
     "kept there but in the CFG directory, since it serves all databases."},
    // word indexing window
    {15,
     "The word index lets the Professional Search find messages by the words they contain. The "
     "recommendation line shows what QuelVane advises for this database.\r\n"
     "Partial indexes the messages added since the last indexing run and removes the words that "
     "you marked for deletion in the word list. It is the normal choice and much faster.\r\n"
     "Full deletes the present word list and index and indexes all messages of the database "
     "anew. Use it when full indexing is needed or the index seems damaged.\r\n"
     "Recount checks again how far the index reaches, corrects the stored figures and shows the "
     "recommendation anew.\r\n"
     "Cancel closes the window without indexing.\r\n"
     "A run can be stopped with the Break button: what was indexed so far is kept, and the next "
     "partial run goes on from there. QuelVane cannot be closed while indexing runs. The Task "
     "Manager can index a database after each import when its auto indexing is activated in the "
     "Word Index Status window."},
    // task form: basics
    {16,
     "A task runs saved import definitions unattended at the time you choose, followed by the "
     "cleanup procedures you select. Give the task a description, then enter the date and time "
     "of its next run; on the Repeat schedule tab it can repeat weekly or monthly. Tick \"Run "
     "task when exiting the Task Manager\" to have it run as soon as the task windows are "
     "closed. A task without a next date and time, and without that request, cannot be active. "
     "\"Deactivate this task\" keeps the task but stops it from running; \"Deactivate all "
     "tasks\" stops every task until you clear it. The date and time of the last run are shown "
     "as well."},
    // task form: repeat schedule
    {17,
     "A task can repeat on chosen weekdays or on up to five days of each month, always at the "
     "time of its next run. Ticking a weekday clears the days of the month, and entering a day "
     "of the month clears the weekdays. A task without a repeat is deactivated after its run."},
    // task form: import procedures
    {18,
     "The import procedures of a task are saved import definitions. Each holds the choices of "
     "one import: the file type, the kinds of messages and their databases, the files and the "
     "options. When the task runs, its procedures run one after another in the order in which "
     "they were created, which is the order of this list; then come the cleanup procedures.\r\n"
     "Insert defines a new import procedure and adds it to this task. Update changes the "
     "highlighted procedure; the change applies to every task that uses it. Select opens the "
     "list of predefined import procedures: drag a procedure from there and drop it on this list "
     "to include it. Remove takes the highlighted procedure out of this task only; the procedure "
     "itself is kept for other tasks. A procedure can be included in a task once and in any "
     "number of tasks, and it keeps a separate result for each of them. The Import Wizard saves "
     "a procedure too, when you tick \"Save this session for use in the Task Manager\" on its "
     "first page.\r\n"
     "A task without import procedures never runs. When an import fails, the run is stopped and "
     "the task is deactivated. Every run is written to the task log TaskLog.Txt in the CFG "
     "directory, with the result and the time of each procedure; check the log and the "
     "procedure, then activate the task again.\r\n"
     "The changes are stored when you push OK."},
    // task form: cleanup procedures
    {19,
     "After the imports QuelVane can tidy up every database that received messages. \"Merge "
     "duplicate persons\" merges persons that share an address. \"Purge deleted messages\" "
     "removes the messages marked for deletion and counts again. \"Count messages, persons etc\" "
     "recounts messages, persons, threads and sections; it is skipped when purging. \"Index "
     "words\" updates the word index of databases whose auto indexing is activated in the Word "
     "Index Status window. The steps run in the order listed."},
    // import-definition form: general
    {20,
     "An import definition stores the choices of an import, so that the Task Manager can run it "
     "unattended: the message file type, the kinds of messages with their databases, the way the "
     "files are found, the files or extensions, and the options. Give the definition a "
     "description that tells you later what it imports, and choose the type of message file to "
     "import from. The other tabs hold the remaining choices; their instructions appear here "
     "when you select them. Changing the file type clears the directory and the files chosen, "
     "but the description stays. A definition can be used by any number of tasks. The Import "
     "Wizard also saves one when you tick \"Save this session for use in the Task Manager\". "
     "Push OK to save it: the choices are checked first, and anything missing is reported."},
    // kinds of messages per file type (import-definition form and Import Wizard)
    {21,
     "QuelVane keeps three kinds of messages, each in databases of its own: mail in a MailBox, "
     "forum messages in forum databases and newsgroup messages in newsgroup databases. The kinds "
     "that the file type can hold are ticked, the others disabled:\r\n"
     "- WinCIM, DOSCIM, CSNav, CompuServe 3.x, NavCIS and OzWin: mail and forum messages;\r\n"
     "- AUTOSIG, CISCOMM, GoldenCompass, OzCIS and TAPCIS capture files: either mail for the "
     "MailBox or forum messages for the one forum database that you name;\r\n"
     "- Eudora, Pegasus, and the Agent, Becky, IE, Netscape, Outlook Express and Unix mail: mail "
     "only;\r\n"
     "- Agent, IE, Netscape, Outlook Express and Unix news: newsgroup messages only;\r\n"
     "- VirtualAccess: all three kinds; OUI: mail and newsgroup messages.\r\n"
     "Untick a kind that you do not want. Mail goes to the MailBox shown; push its lookup button "
     "to choose another. Other messages go to the databases named after their forum or "
     "newsgroup: an existing database of that name receives them, and a new database is created "
     "for every new forum or newsgroup. Databases for which import is disallowed in the database "
     "list are passed over.\r\n"
     "\"Import no messages (database creation only)\" creates the databases that the messages "
     "name without importing any message. You can then disallow import for the databases you do "
     "not want, and import the rest in a second run."},
    // import-definition form: selection method
    {22,
     "Choose how the files are found each time the definition runs. \"Directory Tree selection\" "
     "imports all files that match the file extensions in a top directory and in every directory "
     "below it. \"Directory selection\" imports all matching files in one directory. With both "
     "methods new files that appear there later are imported as well, and messages imported "
     "before are skipped at every run, so files that keep growing can be imported again and "
     "again. \"File selection\" imports exactly the files that you pick, which suits programs "
     "that keep their messages in a fixed set of files; some file types always use it. The "
     "directory and the files or extensions are chosen on the next tab."},
    // import-definition form: file selection
    {23,
     "Push the lookup button and pick the message file(s) to import in the file dialog. The "
     "chosen files are listed below; the definition imports exactly these files."},
    // import-definition form: options
    {24,
     "QuelVane does not import a message twice. Forum messages once imported are remembered in "
     "the save file and skipped, newsgroup messages are known by their message-id, and a mail "
     "equal to a stored mail in subject, date, time, sender, receiver and text is always "
     "skipped. Tick \"Allow reimport\" to import known forum and newsgroup messages again and "
     "update the stored ones; this also brings back forum messages that you have purged, and "
     "clears the keep or delete marks of the messages it updates. Tick \"Attach a topic to all "
     "imported mail messages\" and choose a topic with the lookup button to classify every "
     "imported mail under that topic of the MailBox. A topic can only be chosen when mail is "
     "imported into a MailBox."},
    // import-definition form: directory selection
    {25,
     "Push the lookup button and choose the directory that holds the message files. Every file "
     "in it that matches the extensions shown is imported each time the definition runs; you may "
     "change the extensions in the dialog."},
    // Import Wizard: top directory of a tree
    {26,
     "Push the Select button and choose the top directory of the tree. Every file that matches "
     "the extensions shown, in it or in any directory below it, will be imported."},
    // import-definition form: directory-tree selection
    {27,
     "Push the lookup button and choose the top directory of the tree. Every file that matches "
     "the extensions shown, in that directory and in all directories below it, is imported each "
     "time the definition runs; you may change the extensions in the dialog."},
    // StartUp Wizard: welcome page
    {28,
     "Welcome to QuelVane! This wizard helps you get started. On the next pages you choose the "
     "kind of message files that you import most often and where they are kept, and you set up "
     "your MailBox, the database for your own mail. At the end the Import Wizard starts, so that "
     "you can import your first messages right away. The defaults can be changed later in the "
     "Preferences. Push the Next button to begin!"},
    // StartUp Wizard: import defaults
    {29,
     "Choose the type of message file that you will import most often: the Import Wizard offers "
     "this type first, and new import definitions start with it. The list names the programs "
     "whose files QuelVane can read. Then choose the directory in which that program keeps its "
     "message files; the Import Wizard starts looking for files there. For every file type the "
     "Import Wizard knows the usual file names or extensions, such as *.MBX for Eudora, so "
     "choosing the directory is enough. A directory that does not exist is not stored. Both "
     "defaults can be changed at any time on the Defaults tab of the Preferences. Push the Next "
     "button to continue!"},
    // StartUp Wizard: the two searches
    {30,
     "QuelVane offers two ways to find messages.\r\n"
     "The Standard Search reads the messages themselves. Type a text of up to 20 characters and "
     "push Next: QuelVane shows the next message, in the order of the browse, whose subject or "
     "text holds it. You can match the case, look for whole words only, search the subjects "
     "only, start with the newest or the oldest message and limit the search to a range of "
     "dates. It needs no preparation, but it reads every message and takes its time on a large "
     "database.\r\n"
     "The Professional Search uses the word index of the database and finds messages quickly, "
     "even among many thousands. You look up indexed words by whole word, by their beginning, by "
     "pattern, by sound or by approximate spelling, and combine them: messages that contain one "
     "or more of some words, all of others, or none of them, or words that stand together as a "
     "phrase. It needs a word index, which Build Word Index makes and which the Task Manager can "
     "bring up to date after each import."},
    // StartUp Wizard: starting the first import
    {31,
     "Push the Start button to store your defaults and start the Import Wizard, which leads you "
     "through your first import. Without a MailBox you can still import forum and newsgroup "
     "messages; mail can be imported once a MailBox has been set up in the MailBox list. Most "
     "imports create the forum and newsgroup databases that your messages need. The Import "
     "Wizard can be started again later from the menu."},
    // word index set-up wizard: welcome page
    {32,
     "This wizard sets up the word index that the Professional Search uses. The word index holds "
     "the words of every message of a database: the more is indexed, the more you can find, but "
     "the more disk space and indexing time it takes. On the next pages you choose whether "
     "numbers are indexed, whether signatures and footers are left out, which characters make up "
     "a word, which frequent words are left out by themselves, and when a search pauses. The "
     "options apply from the next indexing run; new word rules need all indexes rebuilt. Below "
     "you see how many databases have a word index. Push Finish on the last page to save the "
     "options of all pages."},
    // word index set-up wizard: numbers
    {33,
     "Messages are full of numbers: dates, prices, message and part numbers. Tick \"Index "
     "Numbers\" to index words that begin with a digit, such as 1996, 3.14 or 2ND, so that you "
     "can search for them. Numbers of five or more digits and times such as 12:30 are never "
     "indexed. Leaving numbers out makes the index smaller and indexing faster, but a message "
     "can then not be found by a number. Words of more than four letters made only of A to F and "
     "H, such as DECADE, look like hexadecimal codes and are indexed only while numbers are not. "
     "The choice applies from the next indexing run."},
    // word index set-up wizard: footers
    {34,
     "Tick a box to leave the signature block, the last paragraph of a forum or newsgroup "
     "message, out of the index. The Internet header lines at the top of a mail and its "
     "attachments are never indexed. This keeps the index smaller."},
    // word index set-up wizard: word rules
    {35,
     "QuelVane cuts a text into words by three rules for every character: whether it may start a "
     "word, stand inside a word and end a word. The list shows all 256 characters with an "
     "Indexed or Not indexed mark in each of the three columns; click a mark to change it. A "
     "character that may not stand inside a word ends the word there; one that may not start or "
     "end a word is dropped from its beginning or end. A character that cannot stand inside a "
     "word cannot end one either. By default letters and digits make words, and the full stop, "
     "colon, underscore and tilde may stand inside a word but neither begin nor end it: U.S.A. "
     "gives the word U.S.A and C:\\DOS stays whole, while e-mail gives E and MAIL. Words of one "
     "character or of 40 or more are not indexed.\r\n"
     "Saved Sets offers other rule sets stored for this database; choose one to see it. \"Save & "
     "Reindex\" makes the rules shown your word definition. As the indexes were built with the "
     "old rules, they are then deleted, and every database must be indexed fully again."},
    // word index set-up wizard: non index words
    {36,
     "Very common words appear in so many messages that they are of no use in a search, yet they "
     "fill much of an index. QuelVane keeps one list of non index words for all databases; its "
     "words are never indexed. The stop list window shows the list and lets you add, change and "
     "delete words; a word added there is not indexed by later runs, but it stays in an existing "
     "index until that is rebuilt. Words that you mark for deletion in the word list window are "
     "moved to it by the next indexing run. Tick a kind of database here to let the indexer "
     "extend the list by itself for databases of that kind: once more than 10,000 messages of a "
     "database are indexed, a word found in more than a quarter of them is moved to the list and "
     "removed from the index. This keeps the index small and the search fast. Leave a box "
     "unticked to keep every word searchable; words already in the list stay there until you "
     "delete them."},
    // word index set-up wizard: search pause
    {37,
     "A search for common words can find a huge number of messages. Enter how many index records "
     "the Professional Search reads before it pauses and asks whether to go on; if you stop, "
     "Next Block goes on later. The least is 1,000."},
    // Preferences: tasks
    {38,
     "While QuelVane runs, the task monitor looks every 15 seconds for a task that is due and "
     "offers to run it; unless you choose otherwise, it starts a minute later. Tick \"Exit "
     "QuelVane after task has finished\" to end the program after a task run. If a backup "
     "program copies the QuelVane files at a fixed time of day, enter that period in the From "
     "and To fields, so that no task writes to the databases meanwhile; a due task then waits "
     "until the period is over. \"Deactivate tasks\" keeps every task from starting."},
    // StartUp Wizard: the MailBox
    {41,
     "To import mail QuelVane needs a MailBox. Enter your name and the mail address you use, "
     "and push Create MailBox. Other addresses of yours can be added later in the MailBox list, "
     "so that your own mails are told from those of your partners."},
};

}  // namespace

// Returns a string of its own rather than a view of the table, so the caller may change or keep
// the result without touching the stored text, and two calls with the same number give equal but
// separate strings. Any int may be passed: the number is only compared and never used as an index,
// so a negative or very large one cannot reach outside the table. The text comes back in full,
// whatever its length; it is not cut to kMenuTextMaxLength here, so that limit has to be kept in
// the table itself.
std::string GetMenuText(int n) {
    // A scan from the top needs neither sorted nor gapless numbers, so an entry can be added
    // anywhere in the table; a binary search or direct indexing would depend on the order or on
    // the gaps. The cost is small, as only the numbers are compared and no text is read until one
    // matches: the last entry, number 41, is found at the 38th comparison. The entry is taken by
    // const reference, since the table is constant and nothing needs copying to compare.
    for (const MenuText& entry : kMenuTexts) {
        // The conversion is written out because std::string does not convert implicitly from a
        // string_view; it copies exactly the view's length. Returning at once makes the first
        // match count. For n = 8 the entries 0 to 6 are passed over and the eighth comparison
        // matches, giving the text of the merge window.
        if (entry.number == n) return std::string(entry.text);
    }
    // Reached only after the whole table has been compared without a match, as for 7, 14, 39, 40
    // or -1. The braces build an empty std::string, so an unknown number is an ordinary result and
    // not an exception. As every entry in the table has some text, a caller can take an empty
    // result to mean that the number has no entry; an entry added with an empty text would blur
    // that distinction.
    return {};
}

}  // namespace qv
