/* The cross-built Connector/C, tried under Wine before anything of Codrex is: if this cannot
 * reach the server, no failure of the real program would say much.
 *
 *   conector HOST PORT USER PASSWORD QUERY
 *
 * Prints how the connection was made (mysql_get_host_info), then each row of the query with
 * its columns separated by tabs. Exits 1 with the library's message when connecting or the
 * query fails, 2 on wrong usage. */
#include <mysql.h>
#include <stdio.h>
#include <stdlib.h>

static int fail(MYSQL* db) {
    fprintf(stderr, "%u: %s\n", mysql_errno(db), mysql_error(db));
    mysql_close(db);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: conector HOST PORT USER PASSWORD QUERY\n");
        return 2;
    }
    MYSQL* db = mysql_init(NULL);
    if (db == NULL) {
        fprintf(stderr, "mysql_init failed\n");
        return 1;
    }
    /* Codrex talks to its server over TCP; a named pipe or shared memory would not be the
     * path under test. */
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(db, MYSQL_OPT_PROTOCOL, &protocol);
    if (!mysql_real_connect(db, argv[1], argv[3], argv[4], NULL, (unsigned int)atoi(argv[2]), NULL, 0))
        return fail(db);
    printf("%s\n", mysql_get_host_info(db));
    if (mysql_query(db, argv[5]) != 0)
        return fail(db);
    MYSQL_RES* result = mysql_store_result(db);
    if (result == NULL)
        return fail(db);
    unsigned int columns = mysql_num_fields(result);
    MYSQL_ROW row;
    while ((row = mysql_fetch_row(result)) != NULL) {
        for (unsigned int i = 0; i < columns; ++i)
            printf("%s%s", i > 0 ? "\t" : "", row[i] != NULL ? row[i] : "NULL");
        printf("\n");
    }
    mysql_free_result(result);
    mysql_close(db);
    return 0;
}
