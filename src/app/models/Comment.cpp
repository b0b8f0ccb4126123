/*
 * Defines a comment's JSON tables: the full record read from the service, with its creation date
 * read through the shared date converter and its author as a nested person, and a smaller table of
 * the two fields sent when posting a comment.
 */
#include "app/models/Comment.h"

#include "app/models/DateTransformer.h"
#include "app/models/ModelMapping.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<Comment>;

const base::JsonMapping<Comment>& Comment::jsonMapping() {
    static const base::JsonMapping<Comment> mapping =
        base::JsonMapping<Comment>()
            .field("Pid", &Comment::pid_)
            .field("ThreadPid", &Comment::threadPid_)
            .field("Message", &Comment::message_)
            .field("CreatedAt", &Comment::createdAt_, DataParser::dateTransformer())
            .field("User", &Comment::user_, base::nested(Person::nestedMapping()));
    return mapping;
}

}  // namespace ridenear::app

namespace ridenear::app {

const base::JsonMapping<Comment>& Comment::requestMapping() {
    // Pid, CreatedAt and User have no key here, so a request built from this table holds only the
    // message and its thread.
    static const base::JsonMapping<Comment> mapping = base::JsonMapping<Comment>()
                                                          .field("Message", &Comment::message_)
                                                          .field("ThreadPid", &Comment::threadPid_);
    return mapping;
}

}  // namespace ridenear::app
